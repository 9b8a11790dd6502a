// Linux's marking of received bytes (termios PARMRK without IGNPAR): a byte
// that came with a parity or framing error arrives as 0xFF 0x00 X, a plain
// 0xFF as 0xFF 0xFF, any other byte as itself. Captures use the same form.
#pragma once

#include <stdint.h>

struct DecodedByte {
    uint8_t byte;
    bool parity_error;
};

class MarkedStreamDecoder {
public:
    // A raw byte may complete no decoded byte, one, or two (a bad marking
    // hands on its bytes as plain data). Returns how many were put in out.
    unsigned feed(uint8_t raw, DecodedByte out[2]);

    // At the end of the stream: the bytes of a marking that was cut off.
    unsigned finish(DecodedByte out[2]);

    // Set by the feed or finish that found a bad marking, until the next call.
    bool bad_marking() const { return bad_marking_; }
    // Offset in the raw stream of the 0xFF that began the bad marking.
    unsigned long long bad_marking_offset() const { return marking_offset_; }

private:
    enum class Phase : uint8_t { plain, after_ff, after_ff_00 };
    Phase phase_ = Phase::plain;
    bool bad_marking_ = false;
    unsigned long long offset_ = 0;
    unsigned long long marking_offset_ = 0;
};
