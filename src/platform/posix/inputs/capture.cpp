#include "capture.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "system/clock.h"

namespace {

// A capture is read in pieces as large as the queue takes.
constexpr size_t CAPTURE_READ_SIZE = ReceiveQueue::CAPACITY - 1;

uint8_t raw[CAPTURE_READ_SIZE];

}  // namespace

LineRead Capture::finish(ReceiveQueue& queue) {
    at_end_ = true;
    reader_.finish(queue);
    return queue.all_taken() ? LineRead::ended : LineRead::bytes;
}

// A FIFO reads as empty both before its writer has come and after it has
// gone; only poll() tells them apart, with POLLHUP once a writer closed.
bool Capture::fifo_writer_gone() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

LineRead Capture::read(ReceiveQueue& queue) {
    if (at_end_) return LineRead::ended;
    for (;;) {
        ssize_t n = ::read(fd_, raw, CAPTURE_READ_SIZE);
        if (n > 0) {
            note_line_read_time(unix_time_us());
            reader_.decode(raw, static_cast<size_t>(n), queue);
            if (!queue.all_taken()) return LineRead::bytes;
            continue;  // only the start of a marking so far
        }
        if (n == 0) {
            if (!fifo_ || fifo_writer_gone()) return finish(queue);
            return LineRead::nothing_yet;
        }
        if (errno == EAGAIN) return LineRead::nothing_yet;
        if (errno != EINTR) {
            error_ = errno;
            return LineRead::gone;
        }
    }
}

std::string Capture::failure() const { return std::string("cannot read the capture: ") + strerror(error_); }
