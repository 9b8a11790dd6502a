#include "marked_stream_reader.h"

#include "serial_controller.h"
#include "system/messages.h"

namespace {

// A damaged file can hold thousands: the first few are named, the rest
// counted and said at the end.
constexpr unsigned long BAD_MARKINGS_NAMED = 5;

}  // namespace

void MarkedStreamReader::warn_bad_marking() {
    if (!decoder_.bad_marking()) return;
    if (++bad_markings_ <= BAD_MARKINGS_NAMED)
        say("%s: bad marking at byte offset %llu: passed on as plain data", name_,
            decoder_.bad_marking_offset());
    else if (bad_markings_ == BAD_MARKINGS_NAMED + 1)
        say("%s: more bad markings from byte offset %llu on, counted but not named one by one", name_,
            decoder_.bad_marking_offset());
}

void MarkedStreamReader::queue_decoded(const DecodedByte* bytes, unsigned count, ReceiveQueue& queue) {
    for (unsigned i = 0; i < count; ++i)
        queue.push(bytes[i].byte, bytes[i].parity_error ? LSR_PARITY_ERROR : 0);
}

void MarkedStreamReader::decode(const uint8_t* data, size_t length, ReceiveQueue& queue) {
    const size_t first = queue.tail;
    DecodedByte out[2];
    for (size_t i = 0; i < length;) {
        // The queue's end in a local, which the stores of the bytes cannot
        // alias: it stays in a register through the whole piece.
        QueuedByte* end = queue.entries + queue.tail;
        auto queue_whole = [&end](uint8_t byte, bool parity_error) {
            *end++ = {byte, parity_error ? LSR_PARITY_ERROR : uint8_t{0}};
        };
        i += decoder_.take_whole_units(data + i, length - i, queue_whole);
        queue.tail = static_cast<size_t>(end - queue.entries);
        if (i == length) break;
        unsigned n = decoder_.feed(data[i++], out);
        warn_bad_marking();
        queue_decoded(out, n, queue);
    }
    // The kernel counted an overrun before this read: the first byte from
    // it shows it, as the controller shows it with the byte after the loss.
    if (overrun_pending_ && first != queue.tail) {
        queue.entries[first].error_bits |= LSR_OVERRUN_ERROR;
        overrun_pending_ = false;
    }
}

void MarkedStreamReader::finish(ReceiveQueue& queue) {
    DecodedByte out[2];
    unsigned n = decoder_.finish(out);
    warn_bad_marking();
    queue_decoded(out, n, queue);
    if (bad_markings_ > BAD_MARKINGS_NAMED)
        say("%s: %lu bad markings in all, each passed on as plain data", name_, bad_markings_);
}
