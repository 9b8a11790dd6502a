// One keystroke as a terminal sends it: a character (one to four bytes of
// UTF-8), or an escape sequence for a function or cursor key.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A sequence that runs on longer than this is taken as it stands.
constexpr size_t MAX_KEYSTROKE_LENGTH = 16;

// How many of the count bytes the first keystroke takes; 0 while they may
// still be the beginning of a longer one (a lone ESC: the Escape key, or
// the start of a sequence whose other bytes are on their way).
size_t keystroke_length(const uint8_t* bytes, size_t count);
