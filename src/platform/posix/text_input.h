// --text FILE: saved output of either edition read back, instead of a bus,
// and written in the chosen view.
#pragma once

// Reads path to its end (or its DOS end-of-file byte) and ends the
// program: 0, or 1 when it cannot be read or the output failed.
[[noreturn]] void run_text_input(const char* path);
