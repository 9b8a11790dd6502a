// QUAYSCOP.COM on a real DOS and BIOS: DOSBox's. Each case stuffs the stop
// key with a helper of its own, runs QUAYSCOP with its output redirected
// to a file and records the ERRORLEVEL and then COM1's registers as it left
// them, and compares them byte for byte.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "dosbox_session.h"
#include "null_modem_peer.h"
#include "traffic_cases.h"

namespace {

const std::string NO_KEY = "NO KEY";

std::string dos_name(const char* path) { return std::filesystem::path(path).stem().string(); }

// Any arguments are ignored; these are ones a user might well try. The
// lines before run just before QUAYSCOP; once it has ended, PORTSTAT
// writes COM1's registers to AFTER.TXT.
std::vector<std::string> quayscop_batch(const std::string& key_helper,
                                        const std::vector<std::string>& before) {
    std::vector<std::string> batch = {
        "@ECHO OFF",
        key_helper,
        "IF ERRORLEVEL 1 GOTO NOKEY",
    };
    batch.insert(batch.end(), before.begin(), before.end());
    std::vector<std::string> rest = {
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
        dos_name(PORTSTAT_COM_PATH) + " > AFTER.TXT",
        "EXIT",
    };
    batch.insert(batch.end(), rest.begin(), rest.end());
    return batch;
}

DosboxRun quayscop_run(const std::string& serial1, const char* key_helper_path,
                       const std::vector<std::string>& before = {}) {
    DosboxRun run;
    run.conf = DOSBOX_CONF_PATH;
    run.programs = {QUAYSCOP_COM_PATH, key_helper_path, PORTSTAT_COM_PATH};
    run.batch = quayscop_batch(dos_name(key_helper_path), before);
    run.serial1 = serial1;
    run.results = {"OUT.TXT", "STATUS.TXT", "AFTER.TXT"};
    return run;
}

std::string file_of(const DosboxResult& result, const std::string& name) {
    auto found = result.files.find(name);
    return found == result.files.end() ? "(no " + name + ")" : found->second;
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

void expect_run(const DosboxResult& result, const std::string& expected_out,
                const std::string& expected_status) {
    ASSERT_EQ(result.problem, "") << "OUT.TXT so far: " << testing::PrintToString(file_of(result, "OUT.TXT"))
                                  << "\nDOSBox's messages:\n"
                                  << result.log;
    ASSERT_NE(status_of(result), NO_KEY) << "the key helper found the BIOS keyboard buffer full";
    EXPECT_EQ(file_of(result, "OUT.TXT"), expected_out);
    EXPECT_EQ(status_of(result), expected_status) << "ERRORLEVEL of QUAYSCOP";
}

const std::string SILENT_RUN = BANNER_TEXT + report_text(0, 0);

// PORTSTAT's line for COM1 as QUAYSCOP must leave it once it has read every
// byte: data ready clear, transmitter idle; 8 data bits with stick parity
// 0; DTR, RTS, OUT1 and OUT2 on; divisor 24, 4800 baud.
const std::string PROGRAMMED_AND_ALL_READ = "LSR 60 LCR 3B MCR 0F DLL 18 DLM 00\r\n";

// A port with nothing on its line, and a plain byte left waiting in its
// FIFO before QUAYSCOP starts: QUAYSCOP must read it (it shows nothing,
// being no command byte) before it takes the key that waits from the start.
// A program that never polled would leave the byte waiting.
TEST(QuayscopUnderDosbox, SilentPortIsPolledAndLeftProgrammed) {
    DosboxRun run =
        quayscop_run("dummy", KEYSTUFF_COM_PATH,
                     {dos_name(LOOPBYTE_COM_PATH), dos_name(PORTSTAT_COM_PATH) + " > BEFORE.TXT"});
    run.programs.push_back(LOOPBYTE_COM_PATH);
    run.results.push_back("BEFORE.TXT");
    DosboxResult result = run_dosbox(run);

    ASSERT_EQ(file_of(result, "BEFORE.TXT").substr(0, 7), "LSR 61 ")
        << "no byte waited at COM1 for QUAYSCOP to read\n"
        << result.log;
    expect_run(result, SILENT_RUN, "0");
    EXPECT_EQ(file_of(result, "AFTER.TXT"), PROGRAMMED_AND_ALL_READ);
}

// No UART at 3F8h: every register reads 0xFF.
TEST(QuayscopUnderDosbox, DisabledPortIsReportedWithStatus1) {
    expect_run(run_dosbox(quayscop_run("disabled", KEYSTUFF_COM_PATH)),
               BANNER_TEXT + std::string("\r\nNo serial controller answers at 3F8h\r\n"), "1");
}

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
    EXPECT_EQ(file_of(result, "AFTER.TXT"), PROGRAMMED_AND_ALL_READ) << "not every byte was read";
    EXPECT_EQ(hex_bytes(peer.transmitted()), "") << "QUAYSCOP transmitted";
}

}  // namespace
