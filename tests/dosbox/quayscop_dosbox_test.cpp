// QUAYSCOP.COM on a real DOS and BIOS: DOSBox's. Each case stuffs the stop
// key with a helper of its own, runs QUAYSCOP with its output redirected
// to a file and records the ERRORLEVEL, then compares both byte for byte.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "dosbox_session.h"
#include "null_modem_peer.h"
#include "traffic_cases.h"

namespace {

const std::string NO_KEY = "NO KEY";

// Any arguments are ignored; these are ones a user might well try.
std::vector<std::string> quayscop_batch(const std::string& key_helper) {
    return {
        "@ECHO OFF",
        key_helper,
        "IF ERRORLEVEL 1 GOTO NOKEY",
        "QUAYSCOP /? COM2 4800 > OUT.TXT",
        "IF ERRORLEVEL 2 GOTO STATUS2",
        "IF ERRORLEVEL 1 GOTO STATUS1",
        "ECHO 0 > STATUS.TXT",
        "GOTO END",
        ":STATUS1",
        "ECHO 1 > STATUS.TXT",
        "GOTO END",
        ":STATUS2",
        "ECHO 2 OR MORE > STATUS.TXT",
        "GOTO END",
        ":NOKEY",
        "ECHO " + NO_KEY + " > STATUS.TXT",
        ":END",
        "EXIT",
    };
}

DosboxRun quayscop_run(const std::string& serial1, const char* key_helper_path) {
    DosboxRun run;
    run.conf = DOSBOX_CONF_PATH;
    run.programs = {QUAYSCOP_COM_PATH, key_helper_path};
    run.batch = quayscop_batch(std::filesystem::path(key_helper_path).stem().string());
    run.serial1 = serial1;
    run.results = {"OUT.TXT", "STATUS.TXT"};
    return run;
}

// ECHO leaves a line break and maybe blanks after the text.
std::string status_of(const DosboxResult& result) {
    auto found = result.files.find("STATUS.TXT");
    if (found == result.files.end()) return "(no STATUS.TXT)";
    std::string text = found->second;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string out_of(const DosboxResult& result) {
    auto found = result.files.find("OUT.TXT");
    return found == result.files.end() ? "(no OUT.TXT)" : found->second;
}

void expect_run(const DosboxResult& result, const std::string& expected_out,
                const std::string& expected_status) {
    ASSERT_EQ(result.problem, "") << "OUT.TXT so far: " << testing::PrintToString(out_of(result))
                                  << "\nDOSBox's messages:\n"
                                  << result.log;
    ASSERT_NE(status_of(result), NO_KEY) << "the key helper found the BIOS keyboard buffer full";
    EXPECT_EQ(out_of(result), expected_out);
    EXPECT_EQ(status_of(result), expected_status) << "ERRORLEVEL of QUAYSCOP";
}

const std::string SILENT_RUN = BANNER_TEXT + report_text(0, 0);

struct SerialPortCase {
    const char* name;
    const char* serial1;
    std::string expected_out;
    const char* expected_status;
};

void PrintTo(const SerialPortCase& c, std::ostream* os) { *os << c.name; }

class QuayscopUnderDosbox : public testing::TestWithParam<SerialPortCase> {};

TEST_P(QuayscopUnderDosbox, WritesItsTextsAndEndsWithItsStatus) {
    const SerialPortCase& c = GetParam();
    expect_run(run_dosbox(quayscop_run(c.serial1, KEYSTUFF_COM_PATH)), c.expected_out, c.expected_status);
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, QuayscopUnderDosbox,
    testing::Values(
        // A port with nothing on its line: the key waiting from the start ends
        // the run at once with both counters 0.
        SerialPortCase{"Silent", "dummy", SILENT_RUN, "0"},
        // No UART at 3F8h: every register reads 0xFF.
        SerialPortCase{"Disabled", "disabled",
                       BANNER_TEXT + std::string("\r\nNo serial controller answers at 3F8h\r\n"), "1"}),
    [](const testing::TestParamInfo<SerialPortCase>& param_info) {
        return std::string(param_info.param.name);
    });

// Every byte value, 0xFF among them (a data byte of all ones, not an absent
// controller). DOSBox's null modem carries no parity errors, so none is a
// command byte, no datagram starts and nothing shows. The key comes only
// after the last byte has entered the UART, and the loop frames all waiting
// bytes before it tests the keyboard.
TEST(QuayscopOverNullModem, PlainBytesBeforeTheKeyShowNothing) {
    std::vector<uint8_t> every_byte(256);
    std::iota(every_byte.begin(), every_byte.end(), 0);
    NullModemPeer peer(every_byte);
    std::string listen_failure = peer.listen();
    if (!listen_failure.empty())
        GTEST_SKIP() << "no loopback TCP port for DOSBox's null modem: " << listen_failure;

    DosboxRun run =
        quayscop_run("nullmodem server:127.0.0.1 port:" + std::to_string(peer.port()), KEYONCTS_COM_PATH);
    run.peer = &peer;
    DosboxResult result = run_dosbox(run);

    ASSERT_TRUE(peer.connected()) << "DOSBox never connected to 127.0.0.1:" << peer.port() << "\n"
                                  << result.log;
    ASSERT_TRUE(peer.delivered()) << "QUAYSCOP never raised DTR and RTS, so no byte was delivered\n"
                                  << result.log;
    expect_run(result, SILENT_RUN, "0");
    EXPECT_EQ(hex_bytes(peer.transmitted()), "") << "QUAYSCOP transmitted";
}

}  // namespace
