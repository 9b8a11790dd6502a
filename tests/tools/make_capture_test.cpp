// The capture generator, run as a program: the shape of what it writes, the
// sample it made, and its usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "marked_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
    int status;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// The process id keeps test programs running at the same time apart; within one program the same
// name gives the same path again.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "make_capture_test_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened reads as an empty string, so callers that need its contents must
// test for that.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs make_capture with its standard output on out_path. The child is
// killed by SIGALRM if it has not ended in 30 s, so a hang fails the test.
Outcome run_make_capture(const std::vector<std::string>& args, const std::string& out_path = "") {
    // Both outputs go to files rather than pipes: the parent only waits, and a full pipe that
    // nobody reads would block the child.
    std::string out_file = out_path.empty() ? temp_path("stdout") : out_path;
    std::string err_file = temp_path("stderr");
    std::vector<char*> argv{const_cast<char*>(MAKE_CAPTURE_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stdio flushing, which would write out buffers copied
        // from the test program by fork. Status 127 matches none of the statuses the tests expect.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        // A pending alarm survives execv, so it limits the program itself.
        alarm(30);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    Outcome run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, "", read_file(err_file)};
    // With an out_path from the caller, out stays empty and the path is neither read nor removed;
    // it may be a device such as /dev/full.
    if (out_path.empty()) run.out = read_file(out_file);
    unlink(err_file.c_str());
    if (out_path.empty()) unlink(out_file.c_str());
    return run;
}

// What a capture holds, seen as the monitor sees it: each segment starts
// with a command byte and runs to the next one.
struct Shape {
    unsigned idle_bytes = 0;
    unsigned complete = 0;
    std::vector<unsigned> cut_short;  // segment numbers
    std::vector<unsigned> too_long;
    bool plain_ff_in_data = false;
    unsigned segments = 0;
    unsigned long long last_segment_offset = 0;  // in the raw stream
};

// Sorts one finished segment as complete, cut short or too long by comparing its size with the
// length its second byte announces. An empty one, as before the first command byte, is passed
// over.
void close_segment(Shape& shape, const Bytes& segment) {
    if (segment.empty()) return;
    // The low four bits of the second byte add to a fixed three: 0x25 there means 3 + 5 = 8 bytes.
    // A segment of one byte has no second byte to read, so it is measured against 3 and counts as
    // cut short.
    size_t length = segment.size() < 2 ? 3 : 3 + (segment[1] & 0x0F);
    // The caller raises segments only after closing, so the segment being closed is the latest
    // counted one, from 0. The return for an empty segment above keeps this from wrapping while
    // segments is still 0.
    unsigned number = shape.segments - 1;
    if (segment.size() < length) shape.cut_short.push_back(number);
    if (segment.size() > length) shape.too_long.push_back(number);
    if (segment.size() != length) return;
    ++shape.complete;
    for (size_t i = 1; i < segment.size(); ++i) shape.plain_ff_in_data |= segment[i] == 0xFF;
}

// Decodes the raw stream and cuts it before each byte with a parity error, which marks a command
// byte. It uses EXPECT because googletest's ASSERT macros cannot be used in a function that
// returns a value.
Shape shape_of(const Bytes& raw) {
    Shape shape;
    MarkedStreamDecoder decoder;
    Bytes segment;
    DecodedByte decoded[2];
    for (size_t at = 0; at < raw.size(); ++at) {
        unsigned n = decoder.feed(raw[at], decoded);
        EXPECT_FALSE(decoder.bad_marking()) << "at offset " << decoder.bad_marking_offset();
        for (unsigned i = 0; i < n; ++i) {
            // The order matters: the old segment is closed under its own number before segments
            // goes up, and the byte itself is stored below, as the first of the new segment.
            if (decoded[i].parity_error) {
                close_segment(shape, segment);
                segment.clear();
                ++shape.segments;
                shape.last_segment_offset = at - 2;  // where its 0xFF 0x00 began
            }
            if (shape.segments == 0)
                ++shape.idle_bytes;
            else
                segment.push_back(decoded[i].byte);
        }
    }
    EXPECT_EQ(decoder.finish(decoded), 0u) << "the capture ends inside a marking";
    // No command byte follows the last segment, so it has to be closed here or its datagram would
    // be missing from the counts.
    close_segment(shape, segment);
    return shape;
}

struct ShapeCase {
    const char* name;
    std::vector<std::string> args;
    unsigned datagrams;        // complete datagrams expected; 0 for a size
    unsigned long long bytes;  // the size asked for; 0 for a count
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class CaptureShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(CaptureShape, TailThenWholeDatagramsAndOneCollision) {
    const ShapeCase& c = GetParam();
    Outcome run = run_make_capture(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Shape shape = shape_of(as_bytes(run.out));

    EXPECT_GT(shape.idle_bytes, 0u) << "no tail of a datagram before the first command byte";
    // A datagram has at most 3 + 15 = 18 bytes, so a tail that lacks at least the command byte has
    // at most 17.
    EXPECT_LT(shape.idle_bytes, 18u);
    EXPECT_EQ(shape.too_long, std::vector<unsigned>{}) << "datagrams longer than their attribute says";
    ASSERT_EQ(shape.cut_short.size(), 1u);
    // Numbers count from 0: with 5 segments, 3 passes and 4, the last, fails.
    EXPECT_LT(shape.cut_short[0] + 1, shape.segments) << "the cut-short datagram must be followed by one";
    EXPECT_TRUE(shape.plain_ff_in_data);
    if (c.datagrams) {
        // The cut-short datagram is not among these: 300 complete ones come in 301 segments.
        EXPECT_EQ(shape.complete, c.datagrams);
    }
    if (c.bytes) {
        EXPECT_GE(run.out.size(), c.bytes);
        // The collision comes within the first datagrams; after it, the
        // datagram that reaches the size is the last one.
        if (c.bytes > 1000) {
            EXPECT_LT(shape.last_segment_offset, c.bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    MakeCapture, CaptureShape,
    testing::Values(ShapeCase{"defaults", {}, 300, 0}, ShapeCase{"one_datagram", {"--datagrams", "1"}, 1, 0},
                    ShapeCase{"seed_zero", {"--seed", "0", "--datagrams", "40"}, 40, 0},
                    ShapeCase{"by_size", {"--seed", "12345", "--bytes", "20000"}, 0, 20000},
                    ShapeCase{"size_smaller_than_the_opening", {"--seed", "3", "--bytes", "1"}, 0, 1}),
    [](const testing::TestParamInfo<ShapeCase>& param) { return std::string(param.param.name); });

// The words of the first line of samples/README.md that runs make_capture.
std::vector<std::string> sample_command() {
    const std::string program = "make_capture";
    std::istringstream readme(read_file(SOURCE_DIR "/samples/README.md"));
    for (std::string line; std::getline(readme, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        // Matches the end of the first word, so a path in front is allowed: in build/make_capture
        // the comparison starts at 18 - 12 = 6. The size test comes first because a shorter word
        // would make that difference wrap.
        if (!words.empty() && words[0].size() >= program.size() &&
            words[0].compare(words[0].size() - program.size(), program.size(), program) == 0)
            return words;
    }
    return {};
}

// samples/README.md gives the command that made the sample; running it
// again must give the same bytes, so neither can change without the other.
TEST(SampleCapture, TheCommandInItsReadmeGivesTheSameBytes) {
    std::vector<std::string> words = sample_command();
    ASSERT_FALSE(words.empty()) << "no make_capture command in samples/README.md";

    std::vector<std::string> args(words.begin() + 1, words.end());
    std::string sample;
    std::string regenerated = temp_path("sample.cap");
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--output") {
            sample = args[i + 1];
            // The run writes to a temporary file, leaving the sample in place to be compared with.
            args[i + 1] = regenerated;
        }
    ASSERT_FALSE(sample.empty()) << "the command in samples/README.md names no --output";

    Outcome run = run_make_capture(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected = read_file(std::string(SOURCE_DIR "/") + sample);
    ASSERT_FALSE(expected.empty()) << sample << " is missing";
    EXPECT_TRUE(read_file(regenerated) == expected) << sample << " differs from what its command makes now";
    unlink(regenerated.c_str());
}

// The run to standard output gives the same options in another order, so equal bytes also show
// that the order does not count.
TEST(MakeCapture, SeedChoosesTheTrafficAndOutputFileMatchesStdout) {
    std::string file = temp_path("out.cap");
    Outcome to_file = run_make_capture({"--seed", "7", "--datagrams", "50", "--output", file});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    Outcome to_stdout = run_make_capture({"--datagrams", "50", "--seed", "7"});
    Outcome other_seed = run_make_capture({"--seed", "8", "--datagrams", "50"});
    EXPECT_TRUE(read_file(file) == to_stdout.out);
    EXPECT_FALSE(other_seed.out == to_stdout.out);
    unlink(file.c_str());
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* stdout_path;  // nullptr: a temporary file
    // 2 for a command line that is refused, 1 for output that cannot be created or written
    int status;
    const char* message;  // part of what stderr must say
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class MakeCaptureFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(MakeCaptureFailure, ExitStatusAndMessage) {
    const FailureCase& c = GetParam();
    // A std::string must not be built from a null pointer, so nullptr becomes the empty path that
    // selects a temporary file.
    Outcome run = run_make_capture(c.args, c.stdout_path ? c.stdout_path : "");
    EXPECT_EQ(run.status, c.status);
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(run.err.rfind("make_capture: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 2) {
        EXPECT_NE(run.err.find("usage: make_capture"), std::string::npos);
    }
    EXPECT_EQ(run.out, "");
}

// The too_large seed is 2^64, one more than a 64-bit unsigned integer holds.
INSTANTIATE_TEST_SUITE_P(
    MakeCapture, MakeCaptureFailure,
    testing::Values(
        FailureCase{"unknown_option", {"--frobnicate"}, nullptr, 2, "unknown option --frobnicate"},
        FailureCase{"stray_argument", {"harbour.cap"}, nullptr, 2, "unexpected argument harbour.cap"},
        FailureCase{"missing_value", {"--datagrams", "5", "--seed"}, nullptr, 2, "--seed needs a value"},
        FailureCase{"empty_value", {"--bytes", ""}, nullptr, 2, "--bytes needs a number"},
        FailureCase{"negative", {"--seed", "-1"}, nullptr, 2, "--seed needs a number, not '-1'"},
        FailureCase{"suffix", {"--bytes", "10k"}, nullptr, 2, "--bytes needs a number, not '10k'"},
        FailureCase{"too_large", {"--seed", "18446744073709551616"}, nullptr, 2, "too large"},
        FailureCase{"zero_datagrams", {"--datagrams", "0"}, nullptr, 2, "--datagrams must be at least 1"},
        FailureCase{
            "count_and_size", {"--datagrams", "3", "--bytes", "100"}, nullptr, 2, "exclude each other"},
        FailureCase{"output_not_creatable",
                    {"--output", "/nonexistent/dir/x.cap"},
                    nullptr,
                    1,
                    "cannot create /nonexistent/dir/x.cap"},
        FailureCase{"stdout_full", {"--datagrams", "5000"}, "/dev/full", 1, "cannot write standard output"},
        // Small enough to sit in the buffers until the final flush.
        FailureCase{"stdout_full_at_the_final_flush",
                    {"--datagrams", "5"},
                    "/dev/full",
                    1,
                    "cannot write standard output: No space left on device"},
        FailureCase{"output_full_at_the_final_flush",
                    {"--datagrams", "5", "--output", "/dev/full"},
                    nullptr,
                    1,
                    "cannot write /dev/full: No space left on device"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// Help that was asked for is a result, not an error: status 0 and nothing on stderr, where the
// status 2 cases must show their usage text.
TEST(MakeCapture, HelpGoesToStdout) {
    Outcome run = run_make_capture({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: make_capture", 0), 0u);
    EXPECT_NE(run.out.find("--bytes"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

}  // namespace
