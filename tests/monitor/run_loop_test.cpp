// The program's run on the scripted platform: line set-up, the order of a
// pass, the stop key, the report and the ways out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor.h"
#include "scripted_platform.h"
#include "serial_controller.h"

namespace {

constexpr uint8_t PE = 0x04;

// The line set-up the program must write, in this order and nothing else:
// interrupts off, FIFO on, divisor 24 (4800 baud) through DLAB, 8 data bits
// with the parity bit fixed at 0, DTR, RTS, OUT1 and OUT2 on, and a zero to
// LSR. It reads like the program's own table because both state the same
// requirement, not because one was copied to pass.
const std::vector<PortWrite> LINE_SETUP = {
    {0x3F9, 0x00}, {0x3FA, 0x01}, {0x3FB, 0x80}, {0x3F8, 0x18},
    {0x3F9, 0x00}, {0x3FB, 0x3B}, {0x3FC, 0x0F}, {0x3FD, 0x00},
};

const char NO_CONTROLLER[] = "\r\nNo serial controller answers at 3F8h\r\n";

class TrafficTable : public testing::TestWithParam<TrafficCase> {};

TEST_P(TrafficTable, PacedTrafficGivesTheExpectedOutput) {
    reset_world();
    EXPECT_EQ(run_paced(GetParam().arrivals), 0);
    EXPECT_EQ(world.stdout_bytes, GetParam().expected_stdout);
    EXPECT_EQ(world.port_writes, LINE_SETUP);
    EXPECT_EQ(world.keys_taken, 1u);
}

INSTANTIATE_TEST_SUITE_P(Monitor, TrafficTable, testing::ValuesIn(traffic_cases()),
                         [](const auto& p) { return test_name(p.param); });

class BurstTable : public testing::TestWithParam<TrafficCase> {};

TEST_P(BurstTable, BackToBackTrafficGivesTheExpectedOutput) {
    reset_world();
    world.script[2].arrivals = GetParam().arrivals;
    world.script[2].key = true;
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(world.stdout_bytes, GetParam().expected_stdout);
    EXPECT_EQ(world.keys_taken, 1u);
}

INSTANTIATE_TEST_SUITE_P(Monitor, BurstTable, testing::ValuesIn(burst_cases()),
                         [](const auto& p) { return test_name(p.param); });

// Reception first, then one shown byte, then one keyboard test: a pass
// with a byte waiting reads LSR and RBR only; a pass with text waiting
// shows one byte; only an empty pass tests the keyboard.
TEST(RunLoop, EachPassDoesExactlyOneThingInPriorityOrder) {
    reset_world();
    world.script[2].arrivals = {{PE, 0x65}, {0, 0x00}, {0, 0x02}};
    world.script[2].key = true;
    EXPECT_EQ(run_program(), 0);
    // Pass 1 (the check after set-up) is empty; pass 2 brings three bytes
    // back to back and a key that waits until all 11 text bytes are shown.
    EXPECT_EQ(world.trace,
              "LK"
              "LRLRLR"
              "LSLSLSLSLSLSLSLSLSLSLS"
              "LK");
    EXPECT_EQ(world.stdout_bytes, std::string(BANNER_TEXT) + "\r\n65 00 02 " + report_text(0, 0));
}

TEST(RunLoop, KeyDuringBackToBackBytesWaitsForAQuietPass) {
    reset_world();
    world.script[1].key = true;
    world.script[1].arrivals = {{PE, 0x20}, {0, 0x01}, {0, 0x00}, {0, 0x00}, {PE, 0x52}, {0, 0x01}};
    EXPECT_EQ(run_program(), 0);
    // The second datagram is still open when the key is taken: never shown.
    EXPECT_EQ(world.stdout_bytes, std::string(BANNER_TEXT) + "\r\n20 01 00 00 " + report_text(0, 0));
    EXPECT_EQ(world.trace.find('K'), world.trace.rfind('K'));
}

TEST(RunLoop, ExtraKeysStayInTheBuffer) {
    reset_world();
    world.script[3].key = true;
    world.script[4].key = true;
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(world.keys_taken, 1u);
    EXPECT_EQ(world.stdout_bytes, std::string(BANNER_TEXT) + report_text(0, 0));
}

TEST(RunLoop, ReportAfterRingOverflowHasAThirdLine) {
    reset_world();
    std::vector<Arrival> burst;
    for (int i = 0; i < 16; ++i) burst.insert(burst.end(), {{PE, 0x11}, {0, 0x02}, {0, 1}, {0, 2}, {0, 3}});
    world.script[2].arrivals = burst;
    world.script[2].key = true;
    EXPECT_EQ(run_program(), 0);
    std::string lines;
    for (int i = 0; i < 15; ++i) lines += "\r\n11 02 01 02 03 ";
    EXPECT_EQ(world.stdout_bytes,
              std::string(BANNER_TEXT) + lines + report_text(0, 0) + "\r\nText Ring Overflows:     1");
}

TEST(RunLoop, NoControllerAtStartEndsBeforeListening) {
    reset_world();
    world.script[1].controller_gone = true;
    EXPECT_EQ(run_program(), 1);
    EXPECT_EQ(world.stdout_bytes, std::string(BANNER_TEXT) + NO_CONTROLLER);
    EXPECT_EQ(world.trace, "L");
    EXPECT_EQ(world.port_writes, LINE_SETUP);
}

TEST(RunLoop, ControllerGoneWhileListeningReportsThenSaysSo) {
    reset_world();
    world.script[2].arrivals = {{PE, 0x65}, {0, 0x00}, {0, 0x02}};
    world.script[30].controller_gone = true;
    EXPECT_EQ(run_program(), 1);
    EXPECT_EQ(world.stdout_bytes,
              std::string(BANNER_TEXT) + "\r\n65 00 02 " + report_text(0, 0) + NO_CONTROLLER);
}

TEST(RunLoop, ReportCountsRightAlignedInFiveColumns) {
    reset_world();
    monitor_state.collision_count = 65535;
    monitor_state.overrun_count = 7;
    print_report();
    EXPECT_EQ(world.stdout_bytes, "\r\nSeatalk Collisions : 65535\r\nUART Overrun Errors:     7");
}

}  // namespace
