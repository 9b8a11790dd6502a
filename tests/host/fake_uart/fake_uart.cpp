/*
 * Opens a pseudo-terminal and keeps both ends, so that a test writes on the master what the
 * program reads from the slave by its path. Bytes go through the pair itself; counters, modem
 * lines and settings pass between the test and the preloaded library as small files in a scratch
 * folder. The program must be started with environment() or session_setup(), or the library finds
 * neither the device nor that folder.
 */
#include "fake_uart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "fake_uart_protocol.h"

namespace {

// The library parses these variables in base 16, so the bits 0x100 travel as "100".
std::string hex(tcflag_t bits) {
    char text[16];
    snprintf(text, sizeof text, "%x", static_cast<unsigned>(bits));
    return text;
}

// A missing file gives an empty string, which the callers take as nothing written yet.
std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaced whole, as the device reads it at any moment.
void replace_file(const std::string& path, const std::string& text) {
    std::string fresh = path + ".new";
    {
        // The inner block closes the stream, which flushes it, before the rename puts the text in
        // place.
        std::ofstream f(fresh, std::ios::binary);
        f << text;
        ASSERT_TRUE(f.good()) << fresh;
    }
    ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0) << path;
}

}  // namespace

FakeUart::FakeUart(DeviceRefusal refusal) : refusal_(refusal) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    device_ = ptsname(master_);
    // Held open for the whole test, so that what the test writes before the
    // program opens the device waits for it.
    slave_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    // The line discipline treats bytes as they arrive: in its default modes
    // it would echo them and cook them into lines before the program
    // set anything.
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    cfmakeraw(&t);
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    // Read back after raw mode is set, so settings_before() gives the raw settings and not the
    // terminal's defaults.
    EXPECT_EQ(tcgetattr(slave_, &before_), 0);
    // The counters file exists from the start; without it TIOCGICOUNT would fail with EINVAL.
    set_overrun_counters(0, 0);
}

FakeUart::~FakeUart() {
    for (int fd : {master_, slave_})
        if (fd >= 0) close(fd);
}

std::vector<std::string> FakeUart::environment() const {
    return {
        std::string("LD_PRELOAD=") + FAKE_UART_PRELOAD,
        std::string(FAKE_UART_DEVICE_VARIABLE) + "=" + device_,
        std::string(FAKE_UART_FILES_VARIABLE) + "=" + files_.file(""),
        std::string(FAKE_UART_DROPS_VARIABLE) + "=" + hex(refusal_.drops),
        std::string(FAKE_UART_FORCES_VARIABLE) + "=" + hex(refusal_.forces),
    };
}

SessionSetup FakeUart::session_setup() const {
    SessionSetup setup;
    setup.environment = environment();
    return setup;
}

void FakeUart::send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, so the rest is offered again from where it stopped.
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0) << "writing to the device's master";
        done += static_cast<size_t>(n);
    }
}

void FakeUart::send_before_start(const std::vector<uint8_t>& bytes) {
    send(bytes);
    // The line discipline takes the bytes from the master a moment later.
    for (int waited_ms = 0; waited_ms < RUN_TIMEOUT_MS; ++waited_ms) {
        int held = 0;
        ASSERT_EQ(ioctl(slave_, FIONREAD, &held), 0);
        // The count is compared with this call's bytes alone, so nothing sent earlier may still be
        // unread in the device.
        if (static_cast<size_t>(held) == bytes.size()) return;
        usleep(1000);
    }
    FAIL() << "the device never held the " << bytes.size() << " bytes written to it";
}

void FakeUart::set_overrun_counters(int controller, int driver_buffer) {
    replace_file(files_.file(FAKE_UART_COUNTERS_FILE),
                 std::to_string(controller) + " " + std::to_string(driver_buffer) + "\n");
}

void FakeUart::remove_overrun_counters() { unlink(files_.file(FAKE_UART_COUNTERS_FILE).c_str()); }

int FakeUart::modem_lines() const {
    std::string text = file_text(files_.file(FAKE_UART_MODEM_FILE));
    return text.empty() ? -1 : atoi(text.c_str());
}

std::vector<termios> FakeUart::settings_set() const {
    std::string bytes = file_text(files_.file(FAKE_UART_SETTINGS_FILE));
    EXPECT_EQ(bytes.size() % sizeof(termios), 0u);
    std::vector<termios> settings(bytes.size() / sizeof(termios));
    // Copied out because the string's bytes need not be aligned for a termios; an empty vector may
    // have no storage to copy to.
    if (!settings.empty()) memcpy(settings.data(), bytes.data(), settings.size() * sizeof(termios));
    return settings;
}

void FakeUart::hang_up() {
    close(master_);
    // Keeps the destructor from closing the descriptor a second time.
    master_ = -1;
}

// PARENB with CMSPAR and no PARODD is space parity; with PARODD it would be mark parity, so the
// mask includes that bit to refuse it. IGNPAR must be clear, as it would discard the bytes with
// parity errors that PARMRK is to mark.
bool set_for_the_bus(const termios& t) {
    constexpr tcflag_t LINE = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    return (t.c_cflag & LINE) == (CS8 | PARENB | CMSPAR) &&
           (t.c_iflag & (PARMRK | INPCK | IGNPAR)) == (PARMRK | INPCK) && cfgetispeed(&t) == B4800;
}
