#include "host_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "messages.h"
#include "recording.h"
#include "serial_controller.h"
#include "serial_device.h"

HostLine host_line;

namespace {

// A live line is read as the 16550 would deliver it, at most a receive
// FIFO's 16 bytes at a time: the monitor frames all bytes waiting before
// it shows any text, so a backlog the kernel held back (a busy machine, a
// slow terminal) taken in one piece would fill the text ring and drop
// datagrams. The rest waits in the kernel's buffer. A capture is read in
// pieces as large as the queue takes.
constexpr size_t DEVICE_READ_SIZE = 16;
constexpr size_t CAPTURE_READ_SIZE = ReceiveQueue::CAPACITY - 1;

uint8_t raw[CAPTURE_READ_SIZE];

// Set when the kernel counted an overrun: the next byte shows it.
bool overrun_pending = false;

void warn_bad_marking(unsigned long long offset) {
    say("%s: bad marking at byte offset %llu: passed on as plain data", host_line.name, offset);
}

void queue_decoded(const DecodedByte* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        host_line.queue.push(bytes[i].byte, bytes[i].parity_error ? LSR_PARITY_ERROR : 0);
}

// The kernel counted an overrun before this read: the first byte from it
// shows it, as the controller shows it with the byte after the loss.
void mark_overrun(size_t first) {
    ReceiveQueue& queue = host_line.queue;
    if (!overrun_pending || first == queue.tail) return;
    queue.entries[first].error_bits |= LSR_OVERRUN_ERROR;
    overrun_pending = false;
}

void decode(const uint8_t* data, size_t length) {
    MarkedStreamDecoder& decoder = host_line.decoder;
    ReceiveQueue& queue = host_line.queue;
    const size_t first = queue.tail;
    auto queue_whole = [&queue](uint8_t byte, bool parity_error) {
        queue.push(byte, parity_error ? LSR_PARITY_ERROR : 0);
    };
    DecodedByte out[2];
    for (size_t i = 0; i < length;) {
        i += decoder.take_whole_units(data + i, length - i, queue_whole);
        if (i == length) break;
        unsigned n = decoder.feed(data[i++], out);
        if (decoder.bad_marking()) warn_bad_marking(decoder.bad_marking_offset());
        queue_decoded(out, n);
    }
    mark_overrun(first);
}

// The end of a capture: a marking cut off by it is passed on as plain data.
LineRead finish_capture() {
    host_line.at_end = true;
    DecodedByte out[2];
    unsigned n = host_line.decoder.finish(out);
    if (host_line.decoder.bad_marking()) warn_bad_marking(host_line.decoder.bad_marking_offset());
    queue_decoded(out, n);
    return host_line.queue.all_taken() ? LineRead::ended : LineRead::bytes;
}

// A FIFO reads as empty both before its writer has come and after it has
// gone; only poll() tells them apart, with POLLHUP once a writer closed.
bool fifo_writer_gone() {
    pollfd p{host_line.fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

void note_read_time() { host_line.read_time_us = unix_time_us(); }

LineRead line_gone(int error) {
    host_line.error = error;
    return LineRead::gone;
}

LineRead read_device() {
    if (serial_overrun_since_last_check()) overrun_pending = true;
    for (;;) {
        ssize_t n = read(host_line.fd, raw, DEVICE_READ_SIZE);
        if (n > 0) {
            note_read_time();
            // Recorded before it is shown: a recording holds all a run showed.
            if (!record_bytes(raw, static_cast<size_t>(n))) return LineRead::not_recorded;
            decode(raw, static_cast<size_t>(n));
            host_line.queue.release_all();
            return host_line.queue.all_taken() ? LineRead::nothing_yet : LineRead::bytes;
        }
        // A terminal that hung up reads as end of file.
        if (n == 0) return line_gone(0);
        if (errno == EAGAIN) return LineRead::nothing_yet;
        if (errno != EINTR) return line_gone(errno);
    }
}

LineRead read_capture() {
    if (host_line.at_end) return LineRead::ended;
    for (;;) {
        ssize_t n = read(host_line.fd, raw, CAPTURE_READ_SIZE);
        if (n > 0) {
            note_read_time();
            decode(raw, static_cast<size_t>(n));
            if (!host_line.queue.all_taken()) return LineRead::bytes;
            continue;  // only the start of a marking so far
        }
        if (n == 0) {
            if (host_line.kind == LineKind::capture_file || fifo_writer_gone()) return finish_capture();
            return LineRead::nothing_yet;
        }
        if (errno == EAGAIN) return LineRead::nothing_yet;
        if (errno != EINTR) return line_gone(errno);
    }
}

bool classify(int fd, std::string* reason) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *reason = strerror(errno);
        return false;
    }
    if (S_ISCHR(st.st_mode) && isatty(fd)) {
        host_line.kind = LineKind::serial_device;
        if (save_serial_settings(fd)) return true;
        *reason = std::string("cannot read its line settings: ") + strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
        host_line.kind = S_ISREG(st.st_mode) ? LineKind::capture_file : LineKind::capture_fifo;
        return true;
    }
    *reason = "neither a serial terminal nor a capture (a regular file or a FIFO)";
    return false;
}

}  // namespace

bool open_host_line(const char* name, std::string* reason) {
    host_line.name = name;
    // Read-only: the monitor never transmits. O_NONBLOCK: no wait for a
    // carrier at open, nor for a FIFO's writer.
    int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return false;
    }
    if (!classify(fd, reason)) {
        close(fd);
        return false;
    }
    host_line.fd = fd;
    return true;
}

int64_t unix_time_us() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool line_is_capture() { return host_line.kind != LineKind::serial_device; }

LineRead read_host_line() {
    host_line.queue.clear();
    return line_is_capture() ? read_capture() : read_device();
}

void restore_host_line() {
    if (!line_is_capture()) restore_serial_settings();
}
