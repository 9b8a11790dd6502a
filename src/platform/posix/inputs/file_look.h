// What a file looks like from its first bytes, so that a file given in
// the wrong place is named for what it is: saved output given as a
// capture, a capture given to --text, or a view's sentences that nothing
// reads back.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class FileLook : uint8_t {
    unknown,          // nothing recognised: read it as asked
    capture,          // the marked byte stream of a serial port (FF 00 X, FF FF)
    hex_lines,        // the monitor's text: banner, hex lines, report
    decoded_lines,    // --decode: the hex lines with their meaning
    stalk_sentences,  // --stalk
    nmea_sentences,   // --nmea
    json_lines,       // --json
};

// The first bytes of a file (a few kilobytes are plenty).
FileLook look_of_file_start(const uint8_t* bytes, size_t length);

// "$STALK sentences, as --stalk writes them", and the like.
const char* file_look_description(FileLook look);
