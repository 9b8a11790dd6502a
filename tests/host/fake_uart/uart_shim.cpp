// Preloaded into quayscope by the tests (LD_PRELOAD), never linked into a
// program that ships: one pseudo-terminal answers as a UART would.
//
// A pseudo-terminal takes no parity setting, and with the program's PARMRK
// its own line discipline would mark the bytes the test writes a second
// time. So the kernel gets the line in raw form, the test writes the
// marked stream the program expects (FF 00 X, FF FF) and it arrives as
// written, while tcgetattr answers what the program set, less what the
// test says the device refuses. TIOCGICOUNT and the modem-line requests,
// which a pseudo-terminal does not know, are answered from and written to
// files the test holds (fake_uart_protocol.h).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "fake_uart_protocol.h"

namespace {

struct FakeUart {
    bool looked_up = false;
    bool present = false;
    dev_t device = 0;
    char files[PATH_MAX / 2] = "";  // leaves room for the file names
    tcflag_t drops = 0;
    tcflag_t forces = 0;
    bool programmed = false;
    termios read_back{};
    int modem_lines = 0;
};

FakeUart uart;

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

tcflag_t hex_variable(const char* name) {
    const char* text = getenv(name);
    return text != nullptr ? static_cast<tcflag_t>(strtoul(text, nullptr, 16)) : 0;
}

void look_up() {
    uart.looked_up = true;
    const char* device = getenv(FAKE_UART_DEVICE_VARIABLE);
    const char* files = getenv(FAKE_UART_FILES_VARIABLE);
    struct stat st;
    if (device == nullptr || files == nullptr || stat(device, &st) != 0 || !S_ISCHR(st.st_mode)) return;
    uart.present = true;
    uart.device = st.st_rdev;
    snprintf(uart.files, sizeof uart.files, "%s", files);
    uart.drops = hex_variable(FAKE_UART_DROPS_VARIABLE);
    uart.forces = hex_variable(FAKE_UART_FORCES_VARIABLE);
}

// By the device rather than the descriptor: the program opens the path itself.
bool is_uart(int fd) {
    int saved_errno = errno;
    if (!uart.looked_up) look_up();
    struct stat st;
    bool yes = uart.present && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == uart.device;
    errno = saved_errno;
    return yes;
}

void file_path(char (&path)[PATH_MAX], const char* name, const char* suffix = "") {
    snprintf(path, sizeof path, "%s/%s%s", uart.files, name, suffix);
}

void append_settings(const termios& t) {
    char path[PATH_MAX];
    file_path(path, FAKE_UART_SETTINGS_FILE);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t ignored = write(fd, &t, sizeof t);
    (void)ignored;
    close(fd);
}

// Replaced whole, so that the test never reads a half-written number.
void publish_modem_lines() {
    char path[PATH_MAX];
    char fresh[PATH_MAX];
    file_path(path, FAKE_UART_MODEM_FILE);
    file_path(fresh, FAKE_UART_MODEM_FILE, ".new");
    int fd = open(fresh, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char text[32];
    int length = snprintf(text, sizeof text, "%d\n", uart.modem_lines);
    ssize_t ignored = write(fd, text, static_cast<size_t>(length));
    (void)ignored;
    close(fd);
    rename(fresh, path);
}

bool read_counters(serial_icounter_struct* counters) {
    char path[PATH_MAX];
    file_path(path, FAKE_UART_COUNTERS_FILE);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[64];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    int overrun = 0;
    int buf_overrun = 0;
    if (sscanf(text, "%d %d", &overrun, &buf_overrun) != 2) return false;
    *counters = serial_icounter_struct{};
    counters->overrun = overrun;
    counters->buf_overrun = buf_overrun;
    return true;
}

termios raw_on_the_pty(const termios& t) {
    termios k = t;
    k.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                   IXANY | IXOFF | IMAXBEL);
    k.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    k.c_oflag &= ~OPOST;
    return k;
}

int answer_modem_request(unsigned long request, int* lines) {
    switch (request) {
        case TIOCMGET:
            *lines = uart.modem_lines;
            return 0;
        case TIOCMSET:
            uart.modem_lines = *lines;
            break;
        case TIOCMBIS:
            uart.modem_lines |= *lines;
            break;
        default:  // TIOCMBIC
            uart.modem_lines &= ~*lines;
            break;
    }
    publish_modem_lines();
    return 0;
}

}  // namespace

extern "C" {

int tcgetattr(int fd, termios* t) noexcept {
    static auto real = next_definition<int (*)(int, termios*)>("tcgetattr");
    int result = real(fd, t);
    // Until the program sets the line, the device reads as it was found.
    if (result == 0 && uart.programmed && is_uart(fd)) *t = uart.read_back;
    return result;
}

int tcsetattr(int fd, int actions, const termios* t) noexcept {
    static auto real = next_definition<int (*)(int, int, const termios*)>("tcsetattr");
    if (!is_uart(fd)) return real(fd, actions, t);
    append_settings(*t);
    uart.programmed = true;
    uart.read_back = *t;
    uart.read_back.c_cflag = (t->c_cflag & ~uart.drops) | uart.forces;
    termios raw = raw_on_the_pty(*t);
    return real(fd, actions, &raw);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    static auto real = next_definition<int (*)(int, unsigned long, ...)>("ioctl");
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (!is_uart(fd)) return real(fd, request, argument);
    switch (request) {
        case TIOCGICOUNT:
            if (read_counters(static_cast<serial_icounter_struct*>(argument))) return 0;
            errno = EINVAL;
            return -1;
        case TIOCMGET:
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            return answer_modem_request(request, static_cast<int*>(argument));
        default:
            return real(fd, request, argument);
    }
}

}  // extern "C"
