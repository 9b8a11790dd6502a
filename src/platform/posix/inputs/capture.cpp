#include "capture.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "file_look.h"
#include "system/clock.h"

namespace {

// A capture is read in pieces as large as the queue takes.
constexpr size_t CAPTURE_READ_SIZE = ReceiveQueue::CAPACITY - 1;

uint8_t raw[CAPTURE_READ_SIZE];

// Enough of a file's start to tell what it holds.
constexpr size_t LOOK_SIZE = 4096;

}  // namespace

bool Capture::open(std::string* reason) {
    // A FIFO's bytes can be read only once: it is taken as it comes.
    if (fifo_) return true;
    uint8_t start[LOOK_SIZE];
    ssize_t n = pread(fd_, start, sizeof start, 0);
    FileLook look = n > 0 ? look_of_file_start(start, static_cast<size_t>(n)) : FileLook::unknown;
    if (look == FileLook::unknown || look == FileLook::capture) return true;
    *reason = std::string("holds ") + file_look_description(look) + ", not a capture: ";
    if (look == FileLook::hex_lines)
        *reason += std::string("read it with --text ") + name_;
    else
        *reason += "quayscope does not read them back (--text reads the default view's saved output)";
    return false;
}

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
