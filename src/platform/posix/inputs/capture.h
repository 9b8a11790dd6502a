// A capture: a regular file or a FIFO holding the marked byte stream that
// a serial device delivers. It is replayed: read in large pieces, and
// handed to the monitor one byte at a time.
#pragma once

#include "input.h"
#include "marked_stream_reader.h"

class Capture : public Input {
public:
    // fd is open already; fifo: a FIFO rather than a regular file.
    Capture(const char* name, int fd, bool fifo) : fd_(fd), fifo_(fifo), reader_(name) {}

    bool open(std::string*) override { return true; }
    int wait_fd() const override { return fd_; }
    LineRead read(ReceiveQueue& queue) override;
    bool replays() const override { return true; }
    std::string failure() const override;

private:
    LineRead finish(ReceiveQueue& queue);
    bool fifo_writer_gone() const;

    int fd_;
    bool fifo_;
    MarkedStreamReader reader_;
    bool at_end_ = false;
    int error_ = 0;
};
