// A capture: a regular file or a FIFO holding the marked byte stream that
// a serial device delivers. It is replayed: read in large pieces, and
// handed to the monitor one byte at a time.
#pragma once

#include "input.h"
#include "marked_stream_reader.h"

class Capture : public Input {
public:
    // fd is open already; fifo: a FIFO rather than a regular file.
    Capture(const char* name, int fd, bool fifo) : name_(name), fd_(fd), fifo_(fifo), reader_(name) {}

    // A regular file that holds something else than a capture, such as a
    // view's saved output, is refused with what it looks like.
    bool open(std::string* reason) override;
    int wait_fd() const override { return fd_; }
    LineRead read(ReceiveQueue& queue) override;
    bool replays() const override { return true; }
    bool arrivals_timed() const override { return fifo_; }
    std::string failure() const override;

private:
    LineRead finish(ReceiveQueue& queue);
    bool fifo_writer_gone() const;

    const char* name_;
    int fd_;
    bool fifo_;
    MarkedStreamReader reader_;
    bool at_end_ = false;
    int error_ = 0;
};
