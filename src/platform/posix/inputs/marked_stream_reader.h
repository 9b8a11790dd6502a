// Raw reads of the marked byte stream (what a serial device delivers with
// PARMRK, and what a capture holds) decoded into the receive queue.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "marked_stream.h"
#include "receive_queue.h"

class MarkedStreamReader {
public:
    explicit MarkedStreamReader(const char* name) : name_(name) {}

    // The kernel counted an overrun: the next byte decoded shows it.
    void note_overrun() { overrun_pending_ = true; }

    // Decodes data and appends it to queue.
    void decode(const uint8_t* data, size_t length, ReceiveQueue& queue);

    // The end of the stream: a marking cut off by it is passed on as plain
    // data.
    void finish(ReceiveQueue& queue);

private:
    void warn_bad_marking();
    void queue_decoded(const DecodedByte* bytes, unsigned count, ReceiveQueue& queue);

    const char* name_;
    MarkedStreamDecoder decoder_;
    bool overrun_pending_ = false;
    unsigned long bad_markings_ = 0;
};
