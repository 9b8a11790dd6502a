#include "serial_device.h"

#include <errno.h>
#include <linux/serial.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <string>

#include "host_line.h"
#include "line_settings.h"
#include "messages.h"
#include "run_end.h"

namespace {

int device_fd = -1;
termios saved_settings;
bool settings_changed = false;

// USB adapters often have no counters: then no overrun is ever reported.
bool counters_known = true;
unsigned long long overruns_seen = 0;

// A device without modem lines (some adapters, a pseudo-terminal) is fine.
bool no_modem_lines(int error) { return error == ENOTTY || error == EINVAL; }

void change_modem_lines(unsigned long request, int lines) {
    if (lines == 0) return;
    if (ioctl(device_fd, request, &lines) != 0 && !no_modem_lines(errno))
        say("%s: cannot set the modem lines: %s", host_line.name, strerror(errno));
}

// TIOCGICOUNT copies the kernel's record whole: twenty ints on every
// architecture, 32-bit ARM included, with the two counters read here at
// fixed places.
static_assert(sizeof(serial_icounter_struct) == 20 * sizeof(int), "TIOCGICOUNT's record");
static_assert(offsetof(serial_icounter_struct, overrun) == 7 * sizeof(int), "TIOCGICOUNT's overrun counter");
static_assert(offsetof(serial_icounter_struct, buf_overrun) == 10 * sizeof(int), "TIOCGICOUNT's buffer overruns");

bool read_overrun_count(unsigned long long* count) {
    serial_icounter_struct counters{};
    if (ioctl(device_fd, TIOCGICOUNT, &counters) != 0) return false;
    *count = static_cast<unsigned long long>(counters.overrun) +
             static_cast<unsigned long long>(counters.buf_overrun);
    return true;
}

}  // namespace

bool save_serial_settings(int fd) {
    device_fd = fd;
    if (tcgetattr(fd, &saved_settings) != 0) return false;
    counters_known = read_overrun_count(&overruns_seen);
    return true;
}

void restore_serial_settings() {
    if (!settings_changed) return;
    tcsetattr(device_fd, TCSANOW, &saved_settings);
    settings_changed = false;
}

void apply_serial_line(uint8_t lcr, uint16_t divisor) {
    speed_t speed;
    unsigned baud;
    if (!speed_for_divisor(divisor, &speed, &baud))
        end_with_failure("%s: divisor %u gives no line speed that the host can set", host_line.name, divisor);
    termios wanted = line_termios(saved_settings, lcr);
    cfsetispeed(&wanted, speed);
    cfsetospeed(&wanted, speed);
    settings_changed = true;
    if (tcsetattr(device_fd, TCSANOW, &wanted) != 0)
        end_with_failure("%s: cannot set the line: %s", host_line.name, strerror(errno));
    // tcsetattr succeeds when the device took any one of the settings: only
    // reading them back shows what it refused.
    termios got;
    if (tcgetattr(device_fd, &got) != 0)
        end_with_failure("%s: cannot read the line settings back: %s", host_line.name, strerror(errno));
    std::string instead;
    std::string refused = refused_settings(wanted, got, &instead);
    if (!refused.empty())
        end_with_failure("%s: the device refused %s: it set %s", host_line.name, refused.c_str(),
                         instead.c_str());
}

void set_serial_modem_lines(uint8_t mcr) {
    int on = 0;
    int off = 0;
    (mcr & MCR_DTR ? on : off) |= TIOCM_DTR;
    (mcr & MCR_RTS ? on : off) |= TIOCM_RTS;
    change_modem_lines(TIOCMBIS, on);
    change_modem_lines(TIOCMBIC, off);
}

bool serial_overrun_since_last_check() {
    if (!counters_known) return false;
    unsigned long long now;
    if (!read_overrun_count(&now)) return false;
    bool rose = now != overruns_seen;
    overruns_seen = now;
    return rose;
}
