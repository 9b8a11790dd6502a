// The termios settings that the UART façade makes of the monitor's
// register writes, and the naming of what a device refused.
#include "inputs/line_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial_controller.h"

namespace {

struct Write {
    uint16_t port;
    uint8_t value;
};

// Masks out the c_cflag bits that no LineCase states, such as CREAD and CLOCAL; the InputModes
// test compares the whole field.
constexpr tcflag_t LINE_BITS = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

struct LineCase {
    const char* name;
    std::vector<Write> writes;
    // False if no termios speed matches the divisor; speed is then not compared.
    bool standard_speed;
    speed_t speed;
    tcflag_t line_bits;  // of c_cflag, under LINE_BITS
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The writes as the façade takes them; the line as it stands at the last
// LCR write that closed the divisor latch.
struct Outcome {
    // Counts writes that returned Effect::line. The LCR write that opens the latch must not count,
    // so one setup gives 1.
    unsigned line_settings = 0;
    unsigned modem_line_settings = 0;
    uint8_t lcr = 0;
    uint16_t divisor = 0;
};

Outcome apply(const std::vector<Write>& writes) {
    LineRegisters registers;
    Outcome o;
    for (const Write& w : writes) {
        LineRegisters::Effect e = registers.write(w.port, w.value);
        // Later line settings overwrite lcr and divisor, so the tests also check the count to know
        // which write they are judging.
        if (e == LineRegisters::Effect::line) {
            ++o.line_settings;
            o.lcr = registers.lcr;
            o.divisor = registers.divisor();
        }
        if (e == LineRegisters::Effect::modem_lines) ++o.modem_line_settings;
    }
    return o;
}

// LCR 0x80 opens the divisor latch, so the next two writes give divisor 0x0018 = 24, and 115200 /
// 24 = 4800 baud. LCR 0x3B closes it: 0x03 is 8 data bits, 0x08 parity on, 0x10 even, 0x20 stick,
// which together make space parity. The first IER write comes before the latch opens and so leaves
// the divisor alone.
const std::vector<Write> MONITOR_SETUP = {
    {IER, 0x00}, {FCR, 0x01}, {LCR, 0x80}, {DLL, 0x18}, {DLM, 0x00}, {LCR, 0x3B}, {MCR, 0x0F}, {LSR, 0x00},
};

class LineTable : public testing::TestWithParam<LineCase> {};

TEST_P(LineTable, RegisterWritesGiveTheTermiosLine) {
    const LineCase& c = GetParam();
    Outcome o = apply(c.writes);
    // Fatal on failure: without exactly one line setting, lcr and divisor could be the initial
    // zeros or those of another write.
    ASSERT_EQ(o.line_settings, 1u);
    speed_t speed = 0;
    unsigned baud = 0;
    ASSERT_EQ(speed_for_divisor(o.divisor, &speed, &baud), c.standard_speed);
    if (c.standard_speed) {
        EXPECT_EQ(speed, c.speed);
    }
    // Starts from an empty termios, so every line bit found below comes from the LCR value.
    termios t = line_termios(termios{}, o.lcr);
    EXPECT_EQ(t.c_cflag & LINE_BITS, c.line_bits);
}

// The speed is 115200 / divisor: 0x0C is 12 and gives 9600, 0x0180 is 384 and gives 300. In the
// DLAB case the IER write turns 0x0106 into 0x0006, so 19200. Divisor 5 would be 23040 baud, which
// has no termios constant. Cases that leave out DLM count on its starting at 0.
const LineCase line_cases[] = {
    {"monitor_setup_4800_8_space_1", MONITOR_SETUP, true, B4800, CS8 | PARENB | CMSPAR},
    {"9600_7_even_1", {{LCR, 0x80}, {DLL, 0x0C}, {DLM, 0x00}, {LCR, 0x1A}}, true, B9600, CS7 | PARENB},
    {"odd_parity", {{LCR, 0x80}, {DLL, 0x18}, {LCR, 0x0B}}, true, B4800, CS8 | PARENB | PARODD},
    {"mark_parity", {{LCR, 0x80}, {DLL, 0x18}, {LCR, 0x2B}}, true, B4800, CS8 | PARENB | PARODD | CMSPAR},
    {"300_baud_5_bits_2_stop",
     {{LCR, 0x80}, {DLL, 0x80}, {DLM, 0x01}, {LCR, 0x04}},
     true,
     B300,
     CS5 | CSTOPB},
    // With DLAB still set, a write to IER's address lands in DLM.
    {"ier_write_under_dlab_sets_dlm",
     {{LCR, 0x80}, {DLL, 0x06}, {DLM, 0x01}, {IER, 0x00}, {LCR, 0x03}},
     true,
     B19200,
     CS8},
    {"divisor_without_standard_speed", {{LCR, 0x80}, {DLL, 0x05}, {LCR, 0x03}}, false, 0, CS8},
    {"divisor_zero", {{LCR, 0x80}, {DLL, 0x00}, {LCR, 0x03}}, false, 0, CS8},
};

INSTANTIATE_TEST_SUITE_P(Facade, LineTable, testing::ValuesIn(line_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LineRegisters, MonitorSetupSetsTheLineOnceAndTheModemLinesOnce) {
    Outcome o = apply(MONITOR_SETUP);
    EXPECT_EQ(o.line_settings, 1u);
    EXPECT_EQ(o.modem_line_settings, 1u);
    EXPECT_EQ(o.lcr, 0x3B);
    EXPECT_EQ(o.divisor, 24);
}

// Parity errors marked in the stream, breaks dropped, nothing translated
// on the way in: anything else loses or invents command bytes.
TEST(LineTermios, InputModesDeliverTheNinthBitAsMarking) {
    termios cooked{};
    // Each of these would damage binary input: ICRNL turns 0x0D into 0x0A, IXON swallows 0x11 and
    // 0x13, ISTRIP clears the top bit, and IGNPAR drops the very bytes whose parity error carries
    // the ninth bit.
    cooked.c_iflag = ICRNL | IXON | ISTRIP | IGNPAR | BRKINT;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CS7 | PARODD | CRTSCTS | HUPCL;
    termios t = line_termios(cooked, LCR_8_SPACE_1);
    // Compared whole, so a leftover input flag fails too. INPCK checks parity and PARMRK puts FF
    // 00 before a byte that fails it; under space parity that is a byte with its ninth bit set.
    EXPECT_EQ(t.c_iflag, tcflag_t{INPCK | PARMRK | IGNBRK});
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // HUPCL is the one flag kept from the old settings; CS7, PARODD and CRTSCTS must go.
    EXPECT_EQ(t.c_cflag, tcflag_t{CS8 | PARENB | CMSPAR | CLOCAL | CREAD | HUPCL});
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, with no
    // timeout.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

struct RefusalCase {
    const char* name;
    tcflag_t cflag_cleared;
    tcflag_t cflag_set;
    speed_t speed;
    const char* refused;
    const char* instead;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTable : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTable, NamesWhatTheDeviceDidNotTake) {
    const RefusalCase& c = GetParam();
    termios wanted = line_termios(termios{}, LCR_8_SPACE_1);
    cfsetispeed(&wanted, B4800);
    cfsetospeed(&wanted, B4800);
    termios got = wanted;
    // Clears before it sets, so a multi-bit field can be replaced: seven_bits empties CSIZE and
    // then puts in CS7.
    got.c_cflag = (got.c_cflag & ~c.cflag_cleared) | c.cflag_set;
    cfsetispeed(&got, c.speed);
    cfsetospeed(&got, c.speed);
    std::string instead;
    EXPECT_EQ(refused_settings(wanted, got, &instead), c.refused);
    EXPECT_EQ(instead, c.instead);
}

// Speed is named before parity, joined by "and". With only CMSPAR cleared, PARENB without PARODD
// remains, which reads as even parity. With PARENB cleared, CMSPAR is still set but the answer
// must be no parity.
const RefusalCase refusal_cases[] = {
    {"all_taken", 0, 0, B4800, "", ""},
    // What a Linux pseudo-terminal does with every line.
    {"parity_cleared", PARENB, 0, B4800, "space parity (CMSPAR)", "no parity"},
    {"stick_parity_dropped", CMSPAR, 0, B4800, "space parity (CMSPAR)", "even parity"},
    {"other_speed", 0, 0, B9600, "4800 baud", "9600 baud"},
    {"seven_bits", CSIZE, CS7, B4800, "8 data bits", "7 data bits"},
    {"two_stop_bits", 0, CSTOPB, B4800, "1 stop bit", "2 stop bits"},
    {"speed_and_parity", PARENB, 0, B38400, "4800 baud and space parity (CMSPAR)",
     "38400 baud and no parity"},
};

INSTANTIATE_TEST_SUITE_P(ReadBack, RefusalTable, testing::ValuesIn(refusal_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
