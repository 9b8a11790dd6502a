// build/quayscope telling a user what happens: what it listens on, the
// report's last line on a terminal, and the messages for the mistakes a
// user makes (a serial port without the right group, saved output given
// as a capture and a capture as saved output, an edited file full of bad
// lines).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};
const std::vector<uint8_t> WIND = {0x10, 0x01, 0x00, 0x5A};

// A terminal other than the session's own, in raw mode so that what the
// program writes arrives byte for byte (no CR added before an LF).
class RawTerminal {
public:
    RawTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave_, 0);
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    ~RawTerminal() {
        close(slave_);
        close(master_);
    }
    int fd() const { return slave_; }
    // What has been written to it so far.
    std::string written() {
        std::string s;
        char buffer[4096];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            s.append(buffer, static_cast<size_t>(n));
        }
        return s;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

std::string capture_of(const ScratchDirectory& directory, const std::vector<uint8_t>& bytes) {
    std::string path = directory.file("bus.cap");
    write_file(path, bytes);
    return path;
}

std::string with_path(std::string text, const std::string& path) {
    for (size_t at; (at = text.find("PATH")) != std::string::npos;) text.replace(at, 4, path);
    return text;
}

struct EndCase {
    const char* name;
    std::vector<std::string> options;  // before the capture, or "--text" for the saved output
    bool on_terminal;
    std::string end;  // how standard output ends
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ReportEnd : public testing::TestWithParam<EndCase> {};

// The report's last line has no line break, as under DOS: on a terminal
// the shell's prompt would follow it on the same line.
TEST_P(ReportEnd, HasALineBreakOnlyOnATerminal) {
    const EndCase& c = GetParam();
    ScratchDirectory directory;
    std::string capture = capture_of(directory, datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND));
    std::string saved = directory.file("bus.txt");
    std::string text = run_text(shown_line(DEPTH) + shown_line(WIND));
    write_file(saved, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<std::string> args = c.options;
    if (args.empty() || args.back() != "--text")
        args.push_back(capture);
    else
        args.push_back(saved);

    RawTerminal terminal;
    SessionSetup setup;
    if (c.on_terminal) setup.stdout_fd = terminal.fd();
    PtySession run(args, setup);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    std::string out = c.on_terminal ? terminal.written() : run.out;
    ASSERT_GE(out.size(), c.end.size());
    EXPECT_EQ(out.substr(out.size() - c.end.size()), c.end);
}

const EndCase end_cases[] = {
    {"capture_on_a_terminal", {}, true, "UART Overrun Errors:     0\r\n"},
    {"capture_into_a_pipe", {}, false, "\r\nUART Overrun Errors:     0"},
    {"saved_output_on_a_terminal", {"--text"}, true, "UART Overrun Errors:     0\r\n"},
    {"saved_output_into_a_pipe", {"--text"}, false, "\r\nUART Overrun Errors:     0"},
    {"decoded_view_on_a_terminal", {"--decode"}, true, "UART Overrun Errors:     0\r\n"},
    // Already ends its line: not a second one.
    {"json_on_a_terminal", {"--json"}, true, "\"ring_overflows\":0}}\n"},
};

INSTANTIATE_TEST_SUITE_P(Output, ReportEnd, testing::ValuesIn(end_cases),
                         [](const auto& p) { return std::string(p.param.name); });

struct NoteCase {
    const char* name;
    std::vector<std::string> options;
    bool stderr_on_terminal;
    bool background_job;
    std::string note;  // on standard error; PATH for the capture
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class ListeningNote : public testing::TestWithParam<NoteCase> {};

// On a terminal the user is told what is heard and how to stop it; never
// on standard output, nor in a log.
TEST_P(ListeningNote, IsOnATerminalOnly) {
    const NoteCase& c = GetParam();
    ScratchDirectory directory;
    std::string capture = capture_of(directory, datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND));
    std::vector<std::string> args = c.options;
    args.push_back(capture);
    RawTerminal terminal;
    SessionSetup setup;
    if (c.stderr_on_terminal) setup.stderr_fd = terminal.fd();
    setup.background_job = c.background_job;
    PtySession run(args, setup);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH) + shown_line(WIND)));
    EXPECT_EQ(c.stderr_on_terminal ? terminal.written() : run.err, with_path(c.note, capture));
}

const NoteCase note_cases[] = {
    {"paced_replay",
     {"--pace=100"},
     true,
     false,
     "quayscope: replaying PATH at 100 times the bus's rate; press any key to stop\n"},
    {"replay_at_the_bus_rate",
     {"--pace"},
     true,
     false,
     "quayscope: replaying PATH at the bus's rate; press any key to stop\n"},
    {"without_the_keyboard",
     {"--pace=100"},
     true,
     true,
     "quayscope: replaying PATH at 100 times the bus's rate; Ctrl-C or SIGTERM stops it\n"},
    // Over before anyone could press a key.
    {"replay_as_fast_as_it_goes", {}, true, false, ""},
    {"standard_error_into_a_log", {"--pace=100"}, false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Terminal, ListeningNote, testing::ValuesIn(note_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A FIFO is listened to until its writer goes.
TEST(ListeningNote, NamesAFifo) {
    ScratchDirectory directory;
    std::string fifo = directory.file("line");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    RawTerminal terminal;
    SessionSetup setup;
    setup.stderr_fd = terminal.fd();
    PtySession run({fifo}, setup);
    std::vector<uint8_t> bytes = datagram_on_the_line(DEPTH);
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    close(writer);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(terminal.written(), "quayscope: listening on the FIFO " + fifo + "; press any key to stop\n");
}

struct SerialNoteCase {
    const char* name;
    DeviceRefusal refusal;
    int exit_status;
    std::string terminal;  // DEVICE for its name
};

void PrintTo(const SerialNoteCase& c, std::ostream* os) { *os << c.name; }

class SerialNote : public testing::TestWithParam<SerialNoteCase> {};

// A serial port is named once it is set up for the bus: a port that
// refused the settings is never said to be listened to.
TEST_P(SerialNote, NamesThePortOnceItListens) {
    const SerialNoteCase& c = GetParam();
    FakeUart uart(c.refusal);
    RawTerminal terminal;
    SessionSetup setup = uart.session_setup();
    setup.stderr_fd = terminal.fd();
    PtySession run({uart.device()}, setup);
    if (c.exit_status == 0) {
        uart.send(datagram_on_the_line(DEPTH));
        ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
        run.type("q");
    }
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, c.exit_status);
    std::string expected = c.terminal;
    for (size_t at; (at = expected.find("DEVICE")) != std::string::npos;)
        expected.replace(at, 6, uart.device());
    EXPECT_EQ(terminal.written(), expected);
}

const SerialNoteCase serial_note_cases[] = {
    {"port_set_up", {}, 0, "quayscope: listening on DEVICE; press any key to stop\n"},
    {"port_refusing_the_parity",
     {CMSPAR, 0},
     1,
     "quayscope: DEVICE: the device refused space parity (CMSPAR): it set even parity\n"},
};

INSTANTIATE_TEST_SUITE_P(Terminal, SerialNote, testing::ValuesIn(serial_note_cases),
                         [](const auto& p) { return std::string(p.param.name); });

struct WrongFileCase {
    const char* name;
    std::string bytes;
    bool as_text;     // given to --text, or as the DEVICE
    std::string err;  // PATH for the file
};

void PrintTo(const WrongFileCase& c, std::ostream* os) { *os << c.name; }

class WrongFile : public testing::TestWithParam<WrongFileCase> {};

// A file given in the wrong place is named for what it holds, with the
// form that reads it, instead of nothing shown or a warning per line.
TEST_P(WrongFile, IsNamedForWhatItHolds) {
    const WrongFileCase& c = GetParam();
    ScratchDirectory directory;
    std::string path = directory.file("bus");
    write_file(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    RunResult r =
        run_quayscope(c.as_text ? std::vector<std::string>{"--text", path} : std::vector<std::string>{path});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, with_path(c.err, path));
}

const std::string SAVED_HEX =
    "Quayscope Rev. 1.01\r\n\r\n00 02 00 2C 01 \r\n10 01 00 5A \r\nSeatalk Collisions :     0"
    "\r\nUART Overrun Errors:     0";

const WrongFileCase wrong_file_cases[] = {
    {"saved_output_as_a_capture", SAVED_HEX, false,
     "quayscope: PATH: holds saved output (the banner, hex lines and report of the default view), not a "
     "capture: "
     "read it with --text PATH\n"},
    {"sentences_as_a_capture", "$STALK,00,02,00,2C,01*1F\r\n", false,
     "quayscope: PATH: holds $STALK sentences, as --stalk writes them, not a capture: quayscope does not "
     "read "
     "them back (--text reads the default view's saved output)\n"},
    {"capture_as_saved_output", std::string("\xFF\x00\x00\x02\x00\x2C\x01\xFF\x00\x10\x01\x00\x5A", 13), true,
     "quayscope: PATH: holds a capture (the marked byte stream of a serial port, as --record writes it), not "
     "saved output: replay it with quayscope PATH\n"},
    {"json_as_saved_output", "{\"bytes\":\"00 02 00 2C 01\",\"command\":0}\n", true,
     "quayscope: PATH: holds JSON Lines, as --json writes them: --text reads only the default view's saved "
     "output "
     "(quayscope > FILE)\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, WrongFile, testing::ValuesIn(wrong_file_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// What a file given where it belongs gives is not touched by the check.
TEST(WrongFile, SavedOutputAndCaptureInTheirPlacesGiveTheSameLines) {
    ScratchDirectory directory;
    std::string saved = directory.file("bus.txt");
    write_file(saved, std::vector<uint8_t>(SAVED_HEX.begin(), SAVED_HEX.end()));
    std::string capture = capture_of(directory, datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND));
    RunResult from_text = run_quayscope({"--text", saved});
    RunResult from_capture = run_quayscope({capture});
    EXPECT_EQ(from_text.exit_status, 0);
    EXPECT_EQ(from_capture.exit_status, 0);
    EXPECT_EQ(from_text.out, SAVED_HEX);
    EXPECT_EQ(from_capture.out, SAVED_HEX);
    EXPECT_EQ(from_text.err + from_capture.err, "");
}

// Hundreds of bad lines say little more than a few: the first five are
// named, then how many more there were; the good lines are still shown.
TEST(SavedOutput, ManyBadLinesAreNamedFirstFewThenCounted) {
    ScratchDirectory directory;
    std::string saved = directory.file("edited.txt");
    std::string text = "10 01 00 5A\n";
    for (int i = 0; i < 300; ++i) text += "10 01 00 5Z\n";
    text += "00 02 00 2C 01\n";
    write_file(saved, std::vector<uint8_t>(text.begin(), text.end()));
    RunResult r = run_quayscope({"--stalk", "--text", saved});
    EXPECT_EQ(r.exit_status, 0);
    // The checksums: the XOR of the characters between $ and *.
    EXPECT_EQ(r.out, "$STALK,10,01,00,5A*35\r\n$STALK,00,02,00,2C,01*1F\r\n");
    std::string named;
    for (int line = 2; line <= 6; ++line)
        named += "quayscope: " + saved + ": line " + std::to_string(line) +
                 ": '5Z' is not a byte in hexadecimal: skipped\n";
    EXPECT_EQ(r.err, named + "quayscope: " + saved + ": 295 more bad lines skipped, not named one by one\n");
}

struct AccessCase {
    const char* name;
    const char* group;  // the device's group
    mode_t mode;
    std::string hint;  // after "Permission denied"; DEVICE for its name
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class DeviceAccess : public testing::TestWithParam<AccessCase> {};

// A user without the serial port's group is told which group it is and
// how to join it. The device is a pseudo-terminal given the case's group
// and mode; quayscope runs as nobody, without supplementary groups.
TEST_P(DeviceAccess, PermissionDeniedNamesTheWayIn) {
    const AccessCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a device to a group and run as another user";
    const group* g = getgrnam(c.group);
    if (g == nullptr) GTEST_SKIP() << "no group " << c.group << " on this machine";
    const std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                QUAYSCOPE_PATH};
    std::vector<std::string> version = as_nobody;
    version.push_back("--version");
    if (run_program("/usr/bin/setpriv", version).exit_status != 0)
        GTEST_SKIP() << "nobody cannot run " QUAYSCOPE_PATH " from where it was built";
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string device = ptsname(master);
    ASSERT_EQ(chown(device.c_str(), 0, g->gr_gid), 0);
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);

    std::vector<std::string> args = as_nobody;
    args.push_back(device);
    RunResult r = run_program("/usr/bin/setpriv", args);
    close(master);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quayscope: " + device + ": Permission denied" + c.hint + "\n");
}

const AccessCase access_cases[] = {
    {"group_dialout", "dialout", 0660,
     ": it belongs to the group dialout, and you are not a member: add yourself with sudo usermod -aG "
     "dialout "
     "$USER, then log in again"},
    {"group_tty", "tty", 0640,
     ": it belongs to the group tty, and you are not a member: add yourself with sudo "
     "usermod -aG tty $USER, then log in again"},
    {"owner_only", "dialout", 0600,
     ": only its owner, root, may read it (ls -l shows its mode); serial ports are usually given to the "
     "group "
     "dialout"},
};

INSTANTIATE_TEST_SUITE_P(Device, DeviceAccess, testing::ValuesIn(access_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
