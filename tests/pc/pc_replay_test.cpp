// pc_replay as the Linux edition's tests run it: a .COM and a capture in,
// the program's standard output and exit status out, 125 for a run that
// went wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "emulated_pc.h"

namespace {

// What one run of the tool left behind. A status of -1 means that it could not be started or that
// the shell did not exit normally.
struct Replay {
    std::string out;
    std::string err;
    int status = -1;
};

// The process id and the test's name keep tests running at the same time off each other's files.
// Within one test the same what gives the same path again, so two files need two names.
std::string temp_path(const std::string& what) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Names of parameterised tests contain slashes, which would otherwise point into directories
    // that do not exist.
    for (char& c : name)
        if (c == '/') c = '_';
    return testing::TempDir() + "pc_replay_" + std::to_string(getpid()) + "_" + name + "_" + what;
}

std::string write_temp(const std::string& what, const std::vector<uint8_t>& bytes) {
    std::string path = temp_path(what);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the tool through the shell. Each argument is put in single quotes, so spaces are fine but
// an argument must not itself contain a single quote.
Replay replay(const std::vector<std::string>& args) {
    std::string err_path = temp_path("stderr");
    std::string command = "'" PC_REPLAY_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // Standard error goes to a file, leaving a single pipe to drain and the two outputs apart.
    command += " 2>'" + err_path + "'";
    Replay r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return r;
    }
    char buffer[4096];
    // Reads to end of file before pclose, so that a long output cannot block the tool on a full
    // pipe. The byte count is passed to append because the output may hold zero bytes.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    int wait_status = pclose(pipe);
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    r.err = read_text(err_path);
    std::remove(err_path.c_str());
    return r;
}

class ReplayedCapture : public testing::TestWithParam<TrafficCase> {};

TEST_P(ReplayedCapture, GivesTheProgramsOutputAndStatus) {
    std::string capture = write_temp("capture", to_marked_stream(GetParam().arrivals));
    Replay r = replay({QUAYSCOP_COM_PATH, capture});
    EXPECT_EQ(r.out, GetParam().expected_stdout);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::remove(capture.c_str());
}

INSTANTIATE_TEST_SUITE_P(PcReplay, ReplayedCapture, testing::ValuesIn(capture_cases()),
                         [](const auto& p) { return test_name(p.param); });

TEST(PcReplay, PassStatsGoToStandardError) {
    // FF 00 65 marks 65h as received with a parity error; 00 and 02 are plain. That makes three
    // receive passes, 11 show passes for the 2 + 9 characters of the line, and three idle passes,
    // one delivering each byte.
    std::string capture = write_temp("capture", {0xFF, 0x00, 0x65, 0x00, 0x02});
    Replay r = replay({"--pass-stats", QUAYSCOP_COM_PATH, capture});
    EXPECT_EQ(r.out, BANNER_TEXT + std::string("\r\n65 00 02 ") + report_text(0, 0));
    EXPECT_NE(r.err.find("receive       3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("show         11"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("idle          3"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
    std::remove(capture.c_str());
}

TEST(PcReplay, ExitStatusIsTheProgramsOwn) {
    // Status 1 differs from both success and the tool's own 125, so it can only have come from the
    // program.
    std::string com = write_temp("com", {0xB8, 0x01, 0x4C, 0xCD, 0x21});  // mov ax,4C01h; int 21h
    std::string capture = write_temp("capture", {});
    EXPECT_EQ(replay({com, capture}).status, 1);
    std::remove(com.c_str());
    std::remove(capture.c_str());
}

TEST(PcReplay, BadMarkingIsReportedAndTakenAsPlainBytes) {
    // FF 41 is no marking: the bytes FF and 41, neither a command byte.
    std::string capture = write_temp("capture", {0x10, 0xFF, 0x41});
    // The marking starts at offset 1, after the plain 10h. It brings a warning only: the run goes
    // on and the status stays 0.
    Replay r = replay({QUAYSCOP_COM_PATH, capture});
    EXPECT_EQ(r.out, BANNER_TEXT + report_text(0, 0));
    EXPECT_NE(r.err.find("bad marking at offset 1, taken as plain bytes"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
    std::remove(capture.c_str());
}

struct FailureCase {
    const char* name;
    // HANG and EMPTY are replaced by the paths of files the test writes, since those paths depend
    // on the running test and are not known when the table is built.
    std::vector<std::string> args;
    const char* message_part;
};

// Makes a failing case print as its name instead of a dump of its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ReplayFailure : public testing::TestWithParam<FailureCase> {};

// The program under test never exits with 125: that status is the tool's.
TEST_P(ReplayFailure, Exits125WithAMessage) {
    // A copy, because the parameter is const and the names in it are replaced below.
    std::vector<std::string> args = GetParam().args;
    std::string hang = write_temp("hang_com", {0xEB, 0xFE});  // jmp $
    std::string empty = write_temp("empty_capture", {});
    for (std::string& a : args) {
        if (a == "HANG") a = hang;
        if (a == "EMPTY") a = empty;
    }
    Replay r = replay(args);
    EXPECT_EQ(r.status, 125);
    EXPECT_NE(r.err.find(GetParam().message_part), std::string::npos) << r.err;
    std::remove(hang.c_str());
    std::remove(empty.c_str());
}

// An unknown option is not skipped but counted as a file name: --fast makes three arguments where
// two are needed, hence the usage message. The missing capture is paired with a real program
// because the program is read first.
INSTANTIATE_TEST_SUITE_P(
    PcReplay, ReplayFailure,
    testing::Values(FailureCase{"no_arguments", {}, "usage: pc_replay [--pass-stats] QUAYSCOP.COM CAPTURE"},
                    FailureCase{"unknown_option", {"--fast", QUAYSCOP_COM_PATH, "EMPTY"}, "usage:"},
                    FailureCase{"missing_capture",
                                {QUAYSCOP_COM_PATH, "/nonexistent/capture"},
                                "cannot read /nonexistent/capture"},
                    FailureCase{"program_that_hangs", {"HANG", "EMPTY"}, "did not exit within"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
