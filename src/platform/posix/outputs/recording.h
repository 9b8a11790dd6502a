// --record FILE: every byte read from the serial device, as read (the
// marked stream that a capture holds), so that the session can be
// replayed. A recording is never overwritten.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Creates path, which must not exist yet. False with the reason, and
// *exists set when it was there already.
bool open_recording(const char* path, bool* exists, std::string* reason);

// Writes the bytes before returning, so that they are in the file whatever
// ends the run next. True when they were all written, or no recording runs.
bool record_bytes(const uint8_t* bytes, size_t length);

const char* recording_path();
int recording_error();

// A run that fails before listening leaves no empty recording behind.
void abandon_recording();
