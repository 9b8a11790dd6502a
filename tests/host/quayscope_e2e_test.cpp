// build/quayscope end to end, each run in a pseudo-terminal session of its
// own: captures replayed, the key, the ending signals, a silent line, and
// the failures a user can meet.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_session.h"
#include "traffic_cases.h"

namespace {

std::string run_text(const std::string& lines, unsigned collisions = 0, unsigned overruns = 0) {
    return BANNER_TEXT + lines + report_text(collisions, overruns);
}

std::vector<uint8_t> marked(std::initializer_list<uint8_t> datagram) {
    std::vector<uint8_t> out{0xFF, 0x00};
    for (uint8_t b : datagram) {
        if (out.size() > 2 && b == 0xFF) out.push_back(0xFF);
        out.push_back(b);
    }
    return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A FIFO that the test holds open for writing, so that the run sees a line
// that is quiet until the test writes to it.
class HeldFifo {
public:
    HeldFifo() : path_(directory_.file("line")) {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~HeldFifo() { close_writer(); }

    const std::string& path() const { return path_; }
    void write_bytes(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The end of the capture, once the program has read what was written.
    void close_writer() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    ScratchDirectory directory_;
    std::string path_;
    int fd_ = -1;
};

class CaptureReplay : public testing::TestWithParam<TrafficCase> {};

// The same bytes that the DOS edition's tests demand of QUAYSCOP.COM.
TEST_P(CaptureReplay, WritesWhatTheDosEditionWrites) {
    ScratchDirectory directory;
    std::string capture = directory.file("traffic.cap");
    write_file(capture, to_marked_stream(GetParam().arrivals));
    RunResult r = run_quayscope({capture});
    EXPECT_EQ(r.out, GetParam().expected_stdout);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Traffic, CaptureReplay, testing::ValuesIn(capture_cases()),
                         [](const auto& p) { return test_name(p.param); });

TEST(Capture, BadMarkingIsReportedWithItsOffsetAndPassedOnAsData) {
    ScratchDirectory directory;
    std::string capture = directory.file("damaged.cap");
    // FF 41 at offset 5 is no marking: FF completes the open datagram, 41
    // is a stray byte. The FF at offset 7 is cut off by the end.
    write_file(capture, {0xFF, 0x00, 0x10, 0x01, 0x00, 0xFF, 0x41, 0xFF});
    RunResult r = run_quayscope({capture});
    EXPECT_EQ(r.out, run_text("\r\n10 01 00 FF "));
    EXPECT_EQ(r.err, "quayscope: " + capture + ": bad marking at byte offset 5: passed on as plain data\n" +
                         "quayscope: " + capture +
                         ": bad marking at byte offset 7: passed on as plain data\n");
    EXPECT_EQ(r.exit_status, 0);
}

// A damaged file does not bury the terminal in warnings: five are named,
// the rest counted.
TEST(Capture, BadMarkingsPastTheFifthAreCountedNotNamed) {
    ScratchDirectory directory;
    std::string capture = directory.file("damaged.cap");
    // Eight bad markings, FF 41 each, at offsets 0, 2, ... 14: no datagram.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) bytes.insert(bytes.end(), {0xFF, 0x41});
    write_file(capture, bytes);
    RunResult r = run_quayscope({capture});
    std::string expected;
    for (int offset = 0; offset <= 8; offset += 2)
        expected += "quayscope: " + capture + ": bad marking at byte offset " + std::to_string(offset) +
                    ": passed on as plain data\n";
    expected += "quayscope: " + capture +
                ": more bad markings from byte offset 10 on, counted but not named one by one\n" +
                "quayscope: " + capture + ": 8 bad markings in all, each passed on as plain data\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, run_text(""));
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Capture, FifoIsFollowedUntilItsWriterCloses) {
    HeldFifo fifo;
    PtySession run({fifo.path()});
    fifo.write_bytes(marked({0x20, 0x01, 0x00, 0x00}));
    ASSERT_TRUE(run.wait_for_stdout("\r\n20 01 00 00 "));
    fifo.write_bytes(marked({0x21, 0x01, 0x34, 0x00}));
    fifo.close_writer();
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text("\r\n20 01 00 00 \r\n21 01 34 00 "));
    EXPECT_EQ(run.exit_status, 0);
}

// A capture that cannot end while the test runs: datagrams, then a hole of
// 256 GiB that reads as zeros, idle bytes that show nothing. Bytes are
// always waiting, so the run never sleeps where a key would wake it: only
// the keyboard's own turn during the replay can end it.
TEST(Capture, KeyEndsAReplayThatAlwaysHasBytesWaiting) {
    constexpr unsigned DATAGRAMS = 200000;
    constexpr off_t ENDLESS = off_t{256} << 30;
    const std::vector<uint8_t> one = marked({0x10, 0x01, 0x00, 0x5A});
    const std::string line = "\r\n10 01 00 5A ";
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < DATAGRAMS; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
    ScratchDirectory directory;
    std::string capture = directory.file("endless.cap");
    write_file(capture, bytes);
    ASSERT_EQ(truncate(capture.c_str(), ENDLESS), 0) << strerror(errno);

    PtySession run({capture});
    ASSERT_TRUE(run.wait_for_stdout(line));
    run.type("k");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    size_t shown = (run.out.size() - strlen(BANNER_TEXT) - report_text(0, 0).size()) / line.size();
    EXPECT_LE(shown, DATAGRAMS);
    std::string lines;
    for (size_t i = 0; i < shown; ++i) lines += line;
    EXPECT_EQ(run.out, run_text(lines)) << "the text shown is not whole datagrams and the report";
}

struct KeyCase {
    const char* name;
    std::string keys;
    std::string left_unread;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyEndsTheRun : public testing::TestWithParam<KeyCase> {};

// The key comes once the committed text is shown; the datagram still open
// is never shown; the terminal is in key mode only while listening, and
// what was typed after the keystroke stays for the shell.
TEST_P(KeyEndsTheRun, AfterTheCommittedText) {
    HeldFifo fifo;
    PtySession run({fifo.path()});
    const termios& before = run.modes_at_start();
    fifo.write_bytes(marked({0xA5, 0x02, 0x10, 0x20, 0x30}) + marked({0x52, 0x01}));
    ASSERT_TRUE(run.wait_for_stdout("\r\nA5 02 10 20 30 "));
    termios listening = run.terminal_modes();
    EXPECT_EQ(listening.c_lflag & (ICANON | ECHO), 0u);

    run.type(GetParam().keys);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text("\r\nA5 02 10 20 30 "));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(same_modes(run.terminal_modes(), before));
    EXPECT_EQ(run.unread_input(), GetParam().left_unread);
}

const KeyCase key_cases[] = {
    {"letter", "x", ""},
    {"cursor_key_then_a_letter", "\x1b[Bq", "q"},
    {"ctrl_c_typed", "\x03", ""},
};

INSTANTIATE_TEST_SUITE_P(Keyboard, KeyEndsTheRun, testing::ValuesIn(key_cases),
                         [](const auto& p) { return std::string(p.param.name); });

class SignalEndsTheRun : public testing::TestWithParam<int> {};

TEST_P(SignalEndsTheRun, WithTheReportAndTheTerminalRestored) {
    HeldFifo fifo;
    PtySession run({fifo.path()});
    const termios& before = run.modes_at_start();
    fifo.write_bytes(marked({0x65, 0x00, 0x02}) + marked({0x84}) + marked({0x9C, 0x01, 0x02}));
    ASSERT_TRUE(run.wait_for_stdout("\r\n65 00 02 "));
    run.signal(GetParam());
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text("\r\n65 00 02 ", 1));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(same_modes(run.terminal_modes(), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsTheRun, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

// What /proc says of a process: its state letter, the system call it is
// blocked in (-1 when none; running when it runs), and how often it has
// given up the processor of its own accord.
struct ProcessView {
    char state = '?';
    long syscall = -1;
    bool running = false;
    long voluntary_switches = -1;
};

std::string read_proc(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProcessView view_of(pid_t pid) {
    ProcessView v;
    std::string stat = read_proc(pid, "stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < stat.size()) v.state = stat[close_paren + 2];
    std::string syscall = read_proc(pid, "syscall");
    v.running = syscall.rfind("running", 0) == 0;
    if (!v.running && !syscall.empty()) v.syscall = std::strtol(syscall.c_str(), nullptr, 10);
    std::string status = read_proc(pid, "status");
    const std::string key = "voluntary_ctxt_switches:";
    size_t at = status.find("\n" + key);
    if (at != std::string::npos)
        v.voluntary_switches = std::strtol(status.c_str() + at + 1 + key.size(), nullptr, 10);
    return v;
}

bool asleep_in_poll(const ProcessView& v) {
    return v.state == 'S' && !v.running &&
           (v.syscall == SYS_ppoll
#ifdef SYS_poll
            || v.syscall == SYS_poll
#endif
           );
}

// A silent line costs nothing: the program sleeps in poll() on the line,
// the terminal and the signals, and nothing wakes it until one of them
// has something. How little CPU that is, the benchmark measures.
TEST(SilentLine, ProgramSleepsInPollUntilSomethingComes) {
    HeldFifo fifo;
    PtySession run({fifo.path()});
    ASSERT_TRUE(run.wait_for_stdout(BANNER_TEXT));
    // After the banner the program may still be on its way into the wait.
    ProcessView settled;
    for (int ms = 0; ms < RUN_TIMEOUT_MS && !asleep_in_poll(settled = view_of(run.pid())); ++ms) usleep(1000);
    ASSERT_TRUE(asleep_in_poll(settled)) << "state " << settled.state << ", system call " << settled.syscall
                                         << (settled.running ? " (running)" : "");
    for (int sample = 0; sample < 5; ++sample) {
        usleep(20000);
        ProcessView v = view_of(run.pid());
        EXPECT_TRUE(asleep_in_poll(v)) << "sample " << sample << ": state " << v.state << ", system call "
                                       << v.syscall << (v.running ? " (running)" : "");
        EXPECT_EQ(v.voluntary_switches, settled.voluntary_switches) << "sample " << sample << ": it woke up";
    }
    // And a datagram wakes it.
    fifo.write_bytes(marked({0x65, 0x00, 0x02}));
    ASSERT_TRUE(run.wait_for_stdout("\r\n65 00 02 "));
    run.signal(SIGTERM);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text("\r\n65 00 02 "));
}

// A pseudo-terminal takes every setting but parity: exactly the device
// that must be refused rather than listened to with the wrong parity.
TEST(Device, PseudoTerminalIsRefusedForItsParity) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string device = ptsname(master);
    int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    RunResult r = run_quayscope({device});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "quayscope: " + device + ": the device refused space parity (CMSPAR): it set no parity\n");
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same_modes(after, before)) << "the device's settings were not put back";
    close(slave);
    close(master);
}

// The monitor ignores a failed write, but the program must not run on
// unseen: the run ends, with a message and exit status 1. So also where a
// long replay's lines are written beside the monitor's loop.
TEST(Output, StandardOutputThatFailsEndsTheRun) {
    ScratchDirectory directory;
    std::string capture = directory.file("traffic.cap");
    write_file(capture, marked({0x65, 0x00, 0x02}));
    std::string long_capture = directory.file("long.cap");
    RunResult made = run_program(MAKE_CAPTURE_PATH, {"--bytes", "1000000", "--output", long_capture});
    ASSERT_EQ(made.exit_status, 0);
    const std::vector<std::string> runs[] = {{capture}, {"--json", long_capture}, {"--decode", long_capture}};
    for (const std::vector<std::string>& args : runs) {
        PtySession run(args, QUAYSCOPE_PATH, "/dev/full");
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_status, 1) << args[0];
        EXPECT_EQ(run.err, "quayscope: standard output: No space left on device\n") << args[0];
    }
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    std::string out_start;  // stdout begins with this ("" : stdout is empty)
    std::string err_part;   // stderr contains this ("" : stderr is empty)
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, ExitStatusAndMessages) {
    const CommandCase& c = GetParam();
    RunResult r = run_quayscope(c.args);
    EXPECT_EQ(r.exit_status, c.exit_status);
    if (c.out_start.empty()) {
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start);
    }
    if (c.err_part.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(0, 11), "quayscope: ");
    }
}

const CommandCase command_cases[] = {
    {"missing_device", {"/nonexistent/ttyUSB9"}, 1, "", "/nonexistent/ttyUSB9: No such file or directory"},
    {"not_a_serial_terminal", {"/dev/null"}, 1, "", "/dev/null: neither a serial terminal nor a capture"},
    {"directory", {"/"}, 1, "", "/: neither a serial terminal nor a capture"},
    {"unknown_option", {"--baud=9600"}, 2, "", "unknown option '--baud=9600'"},
    {"short_option", {"-x"}, 2, "", "unknown option '-x'"},
    {"second_device", {"/dev/ttyS0", "/dev/ttyS1"}, 2, "", "'/dev/ttyS1' is a second"},
    {"help", {"--help"}, 0, "Usage: quayscope [OPTIONS] [DEVICE]\n", ""},
    {"help_short", {"-h"}, 0, "Usage: quayscope [OPTIONS] [DEVICE]\n", ""},
    {"version", {"--version"}, 0, "Quayscope Rev. 1.01\n", ""},
    {"dash_dash_ends_options", {"--", "--help"}, 1, "", "--help: No such file or directory"},
    {"two_views", {"--stalk", "--json", "x.cap"}, 2, "", "--stalk and --json are alternatives"},
    {"record_without_file", {"/dev/ttyS0", "--record"}, 2, "", "--record needs a FILE"},
    {"text_and_device",
     {"--text", "bus.txt", "/dev/ttyS0"},
     2,
     "",
     "--text reads saved output instead of a DEVICE"},
    {"record_with_text", {"--text=bus.txt", "--record=r.cap"}, 2, "", "--record records a serial device"},
    {"record_from_capture",
     {"--record", "/nonexistent/r.cap", SAMPLE_CAPTURE},
     2,
     "",
     "--record records a serial device, and " SAMPLE_CAPTURE " is a capture"},
    {"missing_text",
     {"--text", "/nonexistent/bus.txt"},
     1,
     "",
     "/nonexistent/bus.txt: No such file or directory"},
    {"udp_port_out_of_range",
     {"--udp", "127.0.0.1:65536", SAMPLE_CAPTURE},
     2,
     "",
     "the port must be a number from 1"},
    {"pace_zero", {"--pace=0", SAMPLE_CAPTURE}, 2, "", "--pace=F: F is how many times as fast as the bus"},
    {"pace_not_a_number", {"--pace=fast", SAMPLE_CAPTURE}, 2, "", "a number above 0 and up to 1000000"},
    {"pace_negative", {"--pace=-2", SAMPLE_CAPTURE}, 2, "", "not '-2'"},
    {"pace_on_a_device", {"--pace", "/dev/ptmx"}, 2, "", "/dev/ptmx is a live line: its bus sets the pace"},
    {"udp_without_port", {"--udp", "localhost", SAMPLE_CAPTURE}, 2, "", "--udp needs HOST:PORT"},
    {"udp_name_unknown",
     {"--udp", "no-such-host.invalid:10110", SAMPLE_CAPTURE},
     2,
     "",
     "no-such-host.invalid"},
};

INSTANTIATE_TEST_SUITE_P(Quayscope, Command, testing::ValuesIn(command_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
