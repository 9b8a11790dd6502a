// A long run on the live serial path: the overrun counter wrapped, which
// no capture can carry (a capture holds no overruns). Labelled soak: it
// takes some 70000 round trips through the fake UART.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};

// The overrun counter wrapped on a live line: one overrun before each of
// more than 65536 datagrams, each taken by a read of its own. The report
// must show the count modulo 65536, and every datagram its line.
TEST(SerialDevice, OverrunCounterWrapsOnALongRun) {
    constexpr unsigned DATAGRAMS = 65536 + 300;
    FakeUart uart;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    SessionSetup setup = uart.session_setup();
    setup.stdout_fd = out[1];
    PtySession run({uart.device()}, setup);
    close(out[1]);
    const std::string line = shown_line(DEPTH);
    const std::vector<uint8_t> on_the_line = datagram_on_the_line(DEPTH);
    std::string shown;
    size_t line_breaks = 0, scanned = 0;
    char buffer[4096];
    // The banner comes once the counters' first reading has been taken.
    for (unsigned i = 0; i <= DATAGRAMS; ++i) {
        if (i > 0) {
            uart.set_overrun_counters(static_cast<int>(i), 0);
            uart.send(on_the_line);
        }
        // The banner's line break, then one a datagram.
        while (line_breaks < i + 1) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0) << "after " << i << " datagrams";
            shown.append(buffer, static_cast<size_t>(n));
            for (; scanned < shown.size(); ++scanned) line_breaks += shown[scanned] == '\n';
        }
    }
    run.type("q");
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    std::string lines;
    for (unsigned i = 0; i < DATAGRAMS; ++i) lines += line;
    EXPECT_TRUE(shown == run_text(lines, 0, DATAGRAMS % 65536)) << shown.substr(shown.size() - 60);
}

}  // namespace
