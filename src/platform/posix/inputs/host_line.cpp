/*
 * Picks an input by the form of its name or the kind of file behind it, opens it and publishes it
 * in host_line, through which the other functions reach it. open_host_line must succeed before a
 * tap is set or bytes are read, since those calls go straight through the input pointer; restoring
 * is also fine without one.
 */
#include "host_line.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture.h"
#include "device_access.h"
#include "gpio_line.h"
#include "serial_device.h"

HostLine host_line;

namespace {

// The input a file name stands for, once opened: a serial terminal, or a
// capture.
Input* input_for(const char* name, int fd, std::string* reason) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *reason = strerror(errno);
        return nullptr;
    }
    // isatty matters as well as the file type: /dev/null is a character device too, but no
    // terminal, and ends at the refusal below.
    if (S_ISCHR(st.st_mode) && isatty(fd)) return new SerialDevice(name, fd);
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return new Capture(name, fd, S_ISFIFO(st.st_mode));
    *reason = "neither a serial terminal nor a capture (a regular file or a FIFO)";
    return nullptr;
}

}  // namespace

bool open_host_line(const char* name, const GpioOptions& gpio, std::string* reason) {
    host_line.name = name;
    // Compared before the file system is asked, so a file whose own name begins with gpio: has to
    // be given with a path, as ./gpio:x.
    if (strncmp(name, GPIO_PREFIX, strlen(GPIO_PREFIX)) == 0) {
        Input* line = new GpioLine(name, gpio);
        if (!line->open(reason)) {
            delete line;
            return false;
        }
        host_line.input = line;
        return true;
    }
    // Read-only: the monitor never transmits. O_NONBLOCK: no wait for a
    // carrier at open, nor for a FIFO's writer.
    int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept first, because building the reason may change errno before it is compared.
        int error = errno;
        *reason = strerror(error);
        if (error == EACCES) *reason += device_access_hint(name);
        return false;
    }
    Input* input = input_for(name, fd, reason);
    if (input == nullptr || !input->open(reason)) {
        delete input;
        close(fd);
        return false;
    }
    host_line.input = input;
    // Set on this path only; a GPIO line leaves the default, false, which is also what its
    // replays() answers.
    host_line.replays = input->replays();
    return true;
}

bool line_is_capture() { return host_line.replays; }

void record_host_line_with(RawBytesTap tap) { host_line.input->record_with(tap); }

LineRead read_host_line() {
    host_line.queue.clear();
    return host_line.input->read(host_line.queue);
}

void restore_host_line() {
    if (host_line.input != nullptr) host_line.input->put_back();
}
