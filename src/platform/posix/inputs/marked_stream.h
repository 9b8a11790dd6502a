// Linux's marking of received bytes (termios PARMRK without IGNPAR): a byte
// that came with a parity or framing error arrives as 0xFF 0x00 X, a plain
// 0xFF as 0xFF 0xFF, any other byte as itself. Captures use the same form.
#pragma once

#include <stddef.h>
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

    // Decodes from data what lies whole in it while no marking is open:
    // plain bytes, 0xFF 0xFF and 0xFF 0x00 X, each handed to
    // put(byte, parity_error). Stops before anything else (a bad marking,
    // a marking cut off by the end of data), which feed() then takes byte
    // by byte. Returns how many raw bytes it took; they count as fed. Lets
    // a reader decode large pieces without a call per byte.
    template <class Put>
    size_t take_whole_units(const uint8_t* data, size_t length, Put&& put) {
        bad_marking_ = false;
        if (phase_ != Phase::plain) return 0;
        size_t i = 0;
        while (i < length) {
            if (data[i] != MARK) {
                put(data[i], false);
                i += 1;
            } else if (i + 1 < length && data[i + 1] == MARK) {
                put(MARK, false);
                i += 2;
            } else if (i + 2 < length && data[i + 1] == 0x00) {
                put(data[i + 2], true);
                i += 3;
            } else {
                break;
            }
        }
        offset_ += i;
        return i;
    }

    // At the end of the stream: the bytes of a marking that was cut off.
    unsigned finish(DecodedByte out[2]);

    // Set by the feed or finish that found a bad marking, until the next
    // call of any of the three.
    bool bad_marking() const { return bad_marking_; }
    // Offset in the raw stream of the 0xFF that began the bad marking.
    unsigned long long bad_marking_offset() const { return marking_offset_; }

private:
    static constexpr uint8_t MARK = 0xFF;
    enum class Phase : uint8_t { plain, after_ff, after_ff_00 };
    Phase phase_ = Phase::plain;
    bool bad_marking_ = false;
    unsigned long long offset_ = 0;
    unsigned long long marking_offset_ = 0;
};
