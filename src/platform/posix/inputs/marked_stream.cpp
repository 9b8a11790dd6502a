/*
 * Takes the marked stream apart with a state machine of three phases, which carries a marking left
 * open by one feed into the next; finish gives out what is still open when the stream ends.
 */
#include "marked_stream.h"

namespace {

unsigned put_plain(DecodedByte out[2], uint8_t a) {
    out[0] = {a, false};
    return 1;
}

unsigned put_plain(DecodedByte out[2], uint8_t a, uint8_t b) {
    out[0] = {a, false};
    out[1] = {b, false};
    return 2;
}

}  // namespace

unsigned MarkedStreamDecoder::feed(uint8_t raw, DecodedByte out[2]) {
    bad_marking_ = false;
    unsigned long long at = offset_++;
    switch (phase_) {
        case Phase::plain:
            if (raw != MARK) return put_plain(out, raw);
            phase_ = Phase::after_ff;
            marking_offset_ = at;
            return 0;
        case Phase::after_ff:
            if (raw == 0x00) {
                phase_ = Phase::after_ff_00;
                return 0;
            }
            phase_ = Phase::plain;
            if (raw == MARK) return put_plain(out, MARK);
            // In 0xFF 0x41 the second byte fits no marking, so both go out as plain data and
            // nothing is lost.
            bad_marking_ = true;
            return put_plain(out, MARK, raw);
        case Phase::after_ff_00:
            phase_ = Phase::plain;
            out[0] = {raw, true};
            return 1;
    }
    return 0;
}

unsigned MarkedStreamDecoder::finish(DecodedByte out[2]) {
    Phase cut = phase_;
    phase_ = Phase::plain;
    // marking_offset_ still holds where the open marking's 0xFF stood, so a cut-off marking is
    // reported there.
    bad_marking_ = cut != Phase::plain;
    if (cut == Phase::after_ff) return put_plain(out, MARK);
    if (cut == Phase::after_ff_00) return put_plain(out, MARK, 0x00);
    return 0;
}
