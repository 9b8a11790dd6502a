// Standard output, held in a buffer and written in large pieces. No CR is
// added before an LF: the monitor's texts carry their own CR LF.
#include "console_output.h"

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <unistd.h>

#include "platform.h"
#include "run_end.h"
#include "signals.h"

namespace {

constexpr size_t OUTPUT_BUFFER_SIZE = 16384;

unsigned char held[OUTPUT_BUFFER_SIZE];
size_t held_length = 0;
int output_error = 0;

// A standard output shared with a non-blocking terminal or pipe may answer
// EAGAIN: wait until it takes more.
bool wait_until_writable() {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR) return false;
    return true;
}

void write_held() {
    size_t done = 0;
    while (done < held_length && output_error == 0) {
        ssize_t n = write(STDOUT_FILENO, held + done, held_length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EPIPE) {
            end_by_broken_pipe();
        } else if (n < 0 && errno == EAGAIN) {
            if (!wait_until_writable()) output_error = errno;
        } else {
            output_error = n < 0 ? errno : EIO;
        }
    }
    if (output_error != 0) request_attention();
    held_length = 0;
}

}  // namespace

// After a failed write the held bytes are dropped at each flush: the run
// ends at its next idle pass, which looks at console_output_error().
void hold_output(uint8_t byte) {
    if (held_length == OUTPUT_BUFFER_SIZE) write_held();
    held[held_length++] = byte;
}

void hold_output(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) hold_output(static_cast<uint8_t>(text[i]));
}

bool flush_console_output() {
    if (held_length > 0) write_held();
    return output_error == 0;
}

void discard_console_output() { held_length = 0; }

int console_output_error() { return output_error; }
