#include "serial_device.h"

#include <errno.h>
#include <linux/serial.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "line_settings.h"
#include "system/clock.h"
#include "system/messages.h"

namespace {

// A live line is read as the 16550 would deliver it, at most a receive
// FIFO's 16 bytes at a time: the monitor frames all bytes waiting before
// it shows any text, so a backlog the kernel held back (a busy machine, a
// slow terminal) taken in one piece would fill the text ring and drop
// datagrams. The rest waits in the kernel's buffer.
constexpr size_t DEVICE_READ_SIZE = 16;

// A device without modem lines (some adapters, a pseudo-terminal) is fine.
bool no_modem_lines(int error) { return error == ENOTTY || error == EINVAL; }

// TIOCGICOUNT copies the kernel's record whole: twenty ints on every
// architecture, 32-bit ARM included, with the two counters read here at
// fixed places.
static_assert(sizeof(serial_icounter_struct) == 20 * sizeof(int), "TIOCGICOUNT's record");
static_assert(offsetof(serial_icounter_struct, overrun) == 7 * sizeof(int), "TIOCGICOUNT's overrun counter");
static_assert(offsetof(serial_icounter_struct, buf_overrun) == 10 * sizeof(int),
              "TIOCGICOUNT's buffer overruns");

}  // namespace

bool SerialDevice::read_overrun_count(unsigned long long* count) const {
    serial_icounter_struct counters{};
    if (ioctl(fd_, TIOCGICOUNT, &counters) != 0) return false;
    *count = static_cast<unsigned long long>(counters.overrun) +
             static_cast<unsigned long long>(counters.buf_overrun);
    return true;
}

// True when the kernel counted an overrun since the last call (receive
// overruns of the controller and of the driver's buffer alike).
bool SerialDevice::overrun_since_last_check() {
    if (!counters_known_) return false;
    unsigned long long now;
    if (!read_overrun_count(&now)) return false;
    bool rose = now != overruns_seen_;
    overruns_seen_ = now;
    return rose;
}

void SerialDevice::change_modem_lines(unsigned long request, int lines) {
    if (lines == 0) return;
    if (ioctl(fd_, request, &lines) != 0 && !no_modem_lines(errno))
        say("%s: cannot set the modem lines: %s", name_, strerror(errno));
}

bool SerialDevice::open(std::string* reason) {
    if (tcgetattr(fd_, &saved_settings_) != 0) {
        *reason = std::string("cannot read its line settings: ") + strerror(errno);
        return false;
    }
    counters_known_ = read_overrun_count(&overruns_seen_);
    return true;
}

LineRead SerialDevice::read(ReceiveQueue& queue) {
    if (overrun_since_last_check()) reader_.note_overrun();
    uint8_t raw[DEVICE_READ_SIZE];
    for (;;) {
        ssize_t n = ::read(fd_, raw, DEVICE_READ_SIZE);
        if (n > 0) {
            note_line_read_time(unix_time_us());
            // Recorded before it is shown: a recording holds all a run showed.
            if (!record(raw, static_cast<size_t>(n))) return LineRead::not_recorded;
            reader_.decode(raw, static_cast<size_t>(n), queue);
            queue.release_all();
            return queue.all_taken() ? LineRead::nothing_yet : LineRead::bytes;
        }
        // A terminal that hung up reads as end of file.
        if (n == 0) {
            error_ = 0;
            return LineRead::gone;
        }
        if (errno == EAGAIN) return LineRead::nothing_yet;
        if (errno != EINTR) {
            error_ = errno;
            return LineRead::gone;
        }
    }
}

bool SerialDevice::take_line_settings(uint8_t lcr, uint16_t divisor, std::string* reason) {
    speed_t speed;
    unsigned baud;
    if (!speed_for_divisor(divisor, &speed, &baud)) {
        *reason = "divisor " + std::to_string(divisor) + " gives no line speed that the host can set";
        return false;
    }
    termios wanted = line_termios(saved_settings_, lcr);
    cfsetispeed(&wanted, speed);
    cfsetospeed(&wanted, speed);
    settings_changed_ = true;
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0) {
        *reason = std::string("cannot set the line: ") + strerror(errno);
        return false;
    }
    // tcsetattr succeeds when the device took any one of the settings: only
    // reading them back shows what it refused.
    termios got;
    if (tcgetattr(fd_, &got) != 0) {
        *reason = std::string("cannot read the line settings back: ") + strerror(errno);
        return false;
    }
    std::string instead;
    std::string refused = refused_settings(wanted, got, &instead);
    if (!refused.empty()) {
        *reason = "the device refused " + refused + ": it set " + instead;
        return false;
    }
    return true;
}

void SerialDevice::take_modem_lines(uint8_t mcr) {
    int on = 0;
    int off = 0;
    (mcr & MCR_DTR ? on : off) |= TIOCM_DTR;
    (mcr & MCR_RTS ? on : off) |= TIOCM_RTS;
    change_modem_lines(TIOCMBIS, on);
    change_modem_lines(TIOCMBIC, off);
}

std::string SerialDevice::failure() const {
    if (error_ != 0) return std::string("the device went away while listening: ") + strerror(error_);
    return "the device hung up while listening";
}

void SerialDevice::put_back() {
    if (!settings_changed_) return;
    tcsetattr(fd_, TCSANOW, &saved_settings_);
    settings_changed_ = false;
}
