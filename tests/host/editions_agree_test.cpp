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

}  // namespace
