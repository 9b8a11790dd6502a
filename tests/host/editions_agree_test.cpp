// Both editions on the same captures: the sample, and larger ones made by
// the capture generator. QUAYSCOP.COM runs in the emulated PC (pc_replay),
// which delivers the capture as a bus would; quayscope replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

struct CaptureCase {
    const char* name;
    std::vector<std::string> make_capture_args;  // empty: the sample capture
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

std::string capture_for(const CaptureCase& c, const ScratchDirectory& directory) {
    if (c.make_capture_args.empty()) return SAMPLE_CAPTURE_PATH;
    std::string path = directory.file("generated.cap");
    std::vector<std::string> args = c.make_capture_args;
    args.insert(args.end(), {"--output", path});
    RunResult made = run_program(MAKE_CAPTURE_PATH, args);
    EXPECT_EQ(made.exit_status, 0) << made.err;
    return path;
}

class EditionsAgree : public testing::TestWithParam<CaptureCase> {};

TEST_P(EditionsAgree, ByteForByteOnTheSameCapture) {
    ScratchDirectory directory;
    std::string capture = capture_for(GetParam(), directory);
    RunResult dos = run_program(PC_REPLAY_PATH, {QUAYSCOP_COM_PATH, capture});
    RunResult linux_edition = run_quayscope({capture});
    ASSERT_EQ(dos.exit_status, 0) << dos.err;
    EXPECT_EQ(linux_edition.exit_status, 0);
    EXPECT_EQ(linux_edition.err, "");
    EXPECT_GT(dos.out.size(), 1000u) << "too little traffic to compare";
    EXPECT_TRUE(linux_edition.out == dos.out)
        << "the editions differ from byte "
        << std::mismatch(dos.out.begin(), dos.out.end(), linux_edition.out.begin(), linux_edition.out.end())
                   .first -
               dos.out.begin();
}

const CaptureCase capture_cases[] = {
    {"sample_capture", {}},
    {"generated_seed_11", {"--seed", "11", "--bytes", "40000"}},
    {"generated_seed_4242", {"--seed", "4242", "--datagrams", "3000"}},
};

INSTANTIATE_TEST_SUITE_P(Captures, EditionsAgree, testing::ValuesIn(capture_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// QUAYSCOP > BUS.TXT: DOS turns each LF the program writes into CR LF, and
// an editor may have added the end-of-file byte.
std::string as_dos_saved_it(const std::string& written) {
    std::string saved;
    for (char c : written) {
        if (c == '\n') saved += '\r';
        saved += c;
    }
    return saved + '\x1A';
}

class DosOutputReadBack : public testing::TestWithParam<std::vector<std::string>> {};

// The DOS edition's saved output, read back on Linux, gives what the Linux
// edition gives when it replays the same capture itself.
TEST_P(DosOutputReadBack, GivesTheLivePathsView) {
    ScratchDirectory directory;
    std::string capture = directory.file("every-kind.cap");
    RunResult made = run_program(MAKE_CAPTURE_PATH, {"--every-kind", "--seed", "5", "--output", capture});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    RunResult dos = run_program(PC_REPLAY_PATH, {QUAYSCOP_COM_PATH, capture});
    ASSERT_EQ(dos.exit_status, 0) << dos.err;
    std::string saved = directory.file("BUS.TXT");
    std::string text = as_dos_saved_it(dos.out);
    write_file(saved, std::vector<uint8_t>(text.begin(), text.end()));

    std::vector<std::string> live_args = GetParam();
    live_args.push_back(capture);
    std::vector<std::string> text_args = GetParam();
    text_args.insert(text_args.end(), {"--text", saved});
    RunResult live = run_quayscope(live_args);
    RunResult read_back = run_quayscope(text_args);
    EXPECT_EQ(read_back.exit_status, 0);
    EXPECT_GT(live.out.size(), 1000u);
    EXPECT_EQ(read_back.out, live.out);
    EXPECT_EQ(read_back.err, live.err);
}

INSTANTIATE_TEST_SUITE_P(Views, DosOutputReadBack,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--stalk"},
                                         std::vector<std::string>{"--json"}),
                         [](const auto& p) {
                             return p.param.empty() ? std::string("hex") : p.param[0].substr(2);
                         });

}  // namespace
