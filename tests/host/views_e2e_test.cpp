// build/quayscope's views end to end: saved output read back with --text,
// --record's refusals, and a reader of standard output that goes away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_bytes.h"
#include "json_check.h"
#include "pty_session.h"
#include "view_times.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (size_t begin = 0; begin < text.size();) {
        size_t at = text.find(end, begin);
        if (at == std::string::npos) at = text.size();
        lines.push_back(text.substr(begin, at - begin) + end);
        begin = at + end.size();
    }
    return lines;
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct ViewCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class SavedOutputReadBack : public testing::TestWithParam<ViewCase> {};

// What a run wrote, read back, gives what the run itself gives in the
// same view: one reader and one writer own each format.
TEST_P(SavedOutputReadBack, GivesWhatTheLiveRunGives) {
    ScratchDirectory directory;
    std::string saved = directory.file("bus.txt");
    RunResult hex = run_quayscope({SAMPLE_CAPTURE});
    ASSERT_EQ(hex.exit_status, 0);
    write_text(saved, hex.out);

    std::vector<std::string> live_args = GetParam().options;
    live_args.push_back(SAMPLE_CAPTURE);
    std::vector<std::string> text_args = GetParam().options;
    text_args.insert(text_args.end(), {"--text", saved});
    RunResult live = run_quayscope(live_args);
    RunResult read_back = run_quayscope(text_args);
    EXPECT_EQ(read_back.exit_status, 0);
    EXPECT_GT(live.out.size(), 3000u);
    EXPECT_EQ(read_back.out, live.out);
    EXPECT_EQ(read_back.err, live.err);
}

const ViewCase view_cases[] = {
    {"hex", {}},
    {"stalk", {"--stalk"}},
    {"decode", {"--decode"}},
    {"json", {"--json"}},
};

INSTANTIATE_TEST_SUITE_P(Views, SavedOutputReadBack, testing::ValuesIn(view_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The first processor this process may run on, for a run kept to it.
std::string one_processor() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "0";
    int cpu = 0;
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &set)) ++cpu;
    return std::to_string(cpu);
}

using Datagrams = std::vector<std::vector<uint8_t>>;

// Where two long texts part, for a message that stays short (a failed
// comparison of whole outputs would print both, and their diff).
std::string where_they_differ(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + ": \"" + a.substr(from, 80) + "\" against \"" + b.substr(from, 80) +
           "\"";
}
#define EXPECT_SAME_TEXT(a, b) EXPECT_TRUE((a) == (b)) << where_they_differ((a), (b))

// A generated capture of that many bytes, the whole datagrams read from its
// bytes, and its hex view, which must show each of them, with a collision
// counted for each one cut short by the next.
void long_capture(ScratchDirectory& directory, const char* seed, const char* bytes, std::string* capture,
                  Datagrams* datagrams, RunResult* hex) {
    *capture = directory.file("long.cap");
    RunResult made = run_program(MAKE_CAPTURE_PATH, {"--seed", seed, "--bytes", bytes, "--output", *capture});
    ASSERT_EQ(made.exit_status, 0);
    const std::string marked = read_file(*capture);
    const Datagrams begun = datagrams_of_capture(std::vector<uint8_t>(marked.begin(), marked.end()));
    std::string lines;
    unsigned cut = 0;
    datagrams->clear();
    for (size_t i = 0; i < begun.size(); ++i) {
        if (is_whole(begun[i])) {
            datagrams->push_back(begun[i]);
            lines += shown_line(begun[i]);
        } else if (i + 1 < begun.size()) {
            ++cut;
        }
    }
    *hex = run_quayscope({*capture});
    ASSERT_EQ(hex->exit_status, 0);
    ASSERT_TRUE(hex->out == run_text(lines, cut)) << where_they_differ(hex->out, run_text(lines, cut));
}

std::string hex_pairs(const std::vector<uint8_t>& d, const char* between) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0) text += between;
        text += {digits[d[i] >> 4], digits[d[i] & 0x0F]};
    }
    return text;
}

// What a view shows of the datagrams, as far as it follows from their
// bytes alone: the $STALK sentences whole, with their checksums; each
// decoded line's bytes; each JSON object's "bytes". The NMEA view's
// sentences follow from their meaning, checked by its own tests.
void expect_lines_of(const std::string& view, const std::string& out, const Datagrams& datagrams) {
    if (view == "stalk") {
        std::string expected;
        for (const auto& d : datagrams) {
            const std::string body = "STALK," + hex_pairs(d, ",");
            uint8_t sum = 0;
            for (char c : body) sum ^= static_cast<uint8_t>(c);
            expected += "$" + body + "*" + hex_pairs({sum}, "") + "\r\n";
        }
        EXPECT_SAME_TEXT(out, expected);
        return;
    }
    const std::string start = view == "decode" ? "\r\n" : "{\"bytes\":\"";
    if (view != "decode" && view != "json") return;
    // The decoded view's lines come after its banner line.
    size_t at = view == "decode" ? sizeof BANNER_TEXT - 1 : 0, seen = 0;
    for (const auto& d : datagrams) {
        at = out.find(start, at);
        ASSERT_NE(at, std::string::npos) << "datagram " << seen << " of " << datagrams.size();
        at += start.size();
        ASSERT_EQ(out.compare(at, 3 * d.size() - 1, hex_pairs(d, " ")), 0) << "datagram " << seen;
        ++seen;
    }
    // No line more: after the decoded lines the report's two, after the
    // JSON objects the report's.
    EXPECT_EQ(count_of(out, start), datagrams.size() + (view == "decode" ? 3 : 0));
}

class LongReplay : public testing::TestWithParam<ViewCase> {};

// A replay long enough that the views take the monitor's text a buffer at
// a time beside its loop, on a second processor: its lines hold what the
// capture's bytes say, and its lines and messages are, byte for byte, what
// its saved hex lines give read back and what the same run gives kept to
// one processor.
TEST_P(LongReplay, GivesWhatItsSavedLinesGiveOnOneProcessorOrMore) {
    ScratchDirectory directory;
    std::string capture;
    Datagrams datagrams;
    RunResult hex{};
    ASSERT_NO_FATAL_FAILURE(long_capture(directory, "5", "400000", &capture, &datagrams, &hex));
    // Many times the 64 KiB that the views are handed at once.
    ASSERT_GT(hex.out.size(), 800000u);
    std::string saved = directory.file("bus.txt");
    write_text(saved, hex.out);

    std::vector<std::string> text_args = GetParam().options;
    text_args.insert(text_args.end(), {"--text", saved});
    std::vector<std::string> live_args = GetParam().options;
    live_args.push_back(capture);
    std::vector<std::string> kept_args = {"-c", one_processor(), QUAYSCOPE_PATH};
    kept_args.insert(kept_args.end(), live_args.begin(), live_args.end());
    RunResult read_back = run_quayscope(text_args);
    RunResult live = run_quayscope(live_args);
    RunResult kept = run_program("/usr/bin/taskset", kept_args);
    ASSERT_EQ(live.exit_status, 0);
    expect_lines_of(GetParam().name, live.out, datagrams);
    EXPECT_SAME_TEXT(live.out, read_back.out);
    EXPECT_EQ(live.err, read_back.err);
    ASSERT_EQ(kept.exit_status, 0) << kept.err;
    EXPECT_SAME_TEXT(kept.out, live.out);
    EXPECT_EQ(kept.err, live.err);
}

const ViewCase long_replay_cases[] = {
    {"stalk", {"--stalk"}},
    {"decode", {"--decode"}},
    {"json", {"--json"}},
    {"nmea", {"--nmea"}},
};

INSTANTIATE_TEST_SUITE_P(Views, LongReplay, testing::ValuesIn(long_replay_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A sentence as navigation software checks it: the XOR of the characters
// between '$' and '*'.
std::string sentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}

// A short session: depth, both halves of the wind, a datagram cut short by
// the next one (a collision), the variation, heading and rudder.
const std::vector<uint8_t> SESSION =
    datagram_on_the_line({0x00, 0x02, 0x00, 0x2C, 0x01}) + datagram_on_the_line({0x10, 0x01, 0x00, 0x5A}) +
    datagram_on_the_line({0x11, 0x01, 0x12, 0x04}) + datagram_on_the_line({0x20, 0x01}) +
    datagram_on_the_line({0x99, 0x00, 0x03}) + datagram_on_the_line({0x9C, 0x01, 0x02, 0x03});
const char SESSION_REPORT[] = "\r\nSeatalk Collisions :     1\r\nUART Overrun Errors:     0";

struct StatedCase {
    const char* name;
    std::vector<std::string> options;
    std::string out;
    std::string err;
};

void PrintTo(const StatedCase& c, std::ostream* os) { *os << c.name; }

// Depth 30.0 ft = 9.144 m = 5 fathoms; wind 45° at 18.4 kn (9.466 m/s);
// variation 3° west; heading 2 × 2° = 4°, rudder 3° to starboard.
const StatedCase stated_cases[] = {
    {"hex",
     {},
     std::string(BANNER_TEXT) +
         "\r\n00 02 00 2C 01 \r\n10 01 00 5A \r\n11 01 12 04 \r\n99 00 03 \r\n9C 01 02 03 " + SESSION_REPORT,
     ""},
    {"stalk",
     {"--stalk"},
     sentence("STALK,00,02,00,2C,01") + sentence("STALK,10,01,00,5A") + sentence("STALK,11,01,12,04") +
         sentence("STALK,99,00,03") + sentence("STALK,9C,01,02,03"),
     std::string(BANNER_TEXT) + SESSION_REPORT + "\r\n"},
    {"decode",
     {"--decode"},
     std::string(BANNER_TEXT) +
         "\r\n00 02 00 2C 01           depth 30.0 ft (9.14 m)"
         "\r\n10 01 00 5A              apparent wind angle 45°"
         "\r\n11 01 12 04              apparent wind speed 18.4 kn (9.47 m/s)"
         "\r\n99 00 03                 variation 3° west"
         "\r\n9C 01 02 03              heading 4°, rudder 3° starboard" +
         SESSION_REPORT,
     ""},
    {"json",
     {"--json"},
     "{\"bytes\":\"00 02 00 2C 01\",\"command\":0,\"kind\":\"depth\",\"depth_ft\":30.0,"
     "\"transducer_defective\":false,\"deep_alarm\":false,\"shallow_alarm\":false,\"anchor_alarm\":false,"
     "\"metric_display\":false,\"flags\":0}\n"
     "{\"bytes\":\"10 01 00 "
     "5A\",\"command\":16,\"kind\":\"apparent_wind_angle\",\"apparent_wind_angle_deg\":45}\n"
     "{\"bytes\":\"11 01 12 "
     "04\",\"command\":17,\"kind\":\"apparent_wind_speed\",\"apparent_wind_speed_kn\":18.4,"
     "\"display_in_m_s\":false,\"flags\":0}\n"
     "{\"bytes\":\"99 00 03\",\"command\":153,\"kind\":\"magnetic_variation\",\"variation_deg\":-3}\n"
     "{\"bytes\":\"9C 01 02 03\",\"command\":156,\"kind\":\"heading_and_rudder\",\"heading_magnetic_deg\":4,"
     "\"rudder_deg\":3}\n"
     "{\"report\":{\"collisions\":1,\"overruns\":0,\"ring_overflows\":0}}\n",
     ""},
    {"nmea",
     {"--nmea"},
     sentence("IIDPT,9.14,") + sentence("IIDBT,30.0,f,9.14,M,5.00,F") + sentence("IIMWV,45,R,18.4,N,A") +
         sentence("IIHDM,4,M") + sentence("IIHDG,4,,,3,W") + sentence("IIRSA,3,A,,"),
     std::string(BANNER_TEXT) + SESSION_REPORT + "\r\n"},
};

class StatedOutput : public testing::TestWithParam<StatedCase> {};

// Each view of one session, live from its capture and read back from its
// saved hex lines, against values worked out by hand from the bytes.
TEST_P(StatedOutput, LiveAndReadBack) {
    ScratchDirectory directory;
    std::string capture = directory.file("session.cap");
    write_file(capture, SESSION);
    std::string saved = directory.file("session.txt");
    write_text(saved, stated_cases[0].out);

    std::vector<std::string> live_args = GetParam().options;
    live_args.push_back(capture);
    std::vector<std::string> text_args = GetParam().options;
    text_args.insert(text_args.end(), {"--text", saved});
    for (const std::vector<std::string>& args : {live_args, text_args}) {
        RunResult r = run_quayscope(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, GetParam().out) << args.back();
        EXPECT_EQ(r.err, GetParam().err) << args.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Views, StatedOutput, testing::ValuesIn(stated_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// What a capture holds, counted from its bytes as the bus framed them: a
// command byte (FF 00 X) begins a datagram of 3 + lo(attribute) bytes, and
// one that comes before the open datagram is complete cuts it short.
struct CaptureCounts {
    unsigned datagrams = 0;
    unsigned collisions = 0;
};

CaptureCounts count_capture(const std::vector<uint8_t>& bytes) {
    CaptureCounts counts;
    unsigned have = 0, length = 0;  // of the open datagram; have 0: none open
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool command = bytes[i] == 0xFF && i + 2 < bytes.size() && bytes[i + 1] == 0x00;
        uint8_t b = command ? bytes[i + 2] : bytes[i];
        i += command ? 2 : bytes[i] == 0xFF ? 1 : 0;
        if (command) {
            if (have > 0) ++counts.collisions;
            have = 1;
            continue;
        }
        if (have == 0) continue;
        if (++have == 2) length = 3 + (b & 0x0F);
        if (have == length) {
            ++counts.datagrams;
            have = 0;
        }
    }
    return counts;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::string text = read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every line of a live --json run is one JSON object: a datagram's, each
// with its time when asked for, and the report last, whose counts are
// those of the capture.
TEST(LiveJson, EveryLineAnObjectTheReportLastWithTheCapturesCounts) {
    ScratchDirectory directory;
    std::string capture = directory.file("collisions.cap");
    RunResult made = run_program(MAKE_CAPTURE_PATH, {"--every-kind", "--seed", "7", "--datagrams", "400",
                                                     "--collision-every", "13", "--output", capture});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const CaptureCounts counts = count_capture(file_bytes(capture));
    ASSERT_GT(counts.collisions, 20u);
    const std::string report = "{\"report\":{\"collisions\":" + std::to_string(counts.collisions) +
                               ",\"overruns\":0,\"ring_overflows\":0}}";

    for (bool timestamps : {false, true}) {
        std::vector<std::string> args = {"--json", capture};
        if (timestamps) args.insert(args.begin(), "--timestamps");
        const int64_t before = wall_clock_us();
        RunResult r = run_quayscope(args);
        const int64_t after = wall_clock_us();
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n');
        std::vector<std::string> lines = lines_of(r.out, "\n");
        ASSERT_EQ(lines.size(), counts.datagrams + 1);
        EXPECT_EQ(lines.back(), report + "\n");
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string object = lines[i].substr(0, lines[i].size() - 1);
            JsonCheck parsed = check_json_object(object);
            ASSERT_TRUE(parsed.ok) << "line " << i + 1 << ": " << parsed.error << "\n" << object;
            if (i + 1 == lines.size()) continue;
            EXPECT_EQ(parsed.members.count("bytes"), 1u) << object;
            EXPECT_EQ(parsed.members.count("time"), timestamps ? 1u : 0u) << object;
        }
        if (timestamps) {
            std::vector<int64_t> times = times_in(r.out, JSON_TIME);
            ASSERT_EQ(times.size(), counts.datagrams);
            EXPECT_GE(times.front(), before);
            EXPECT_LE(times.back(), after);
        }
    }
}

// The hex view of a replayed capture with --timestamps: each line the
// time of the read that brought its last byte, within the run.
TEST(Timestamps, HexViewOfACapture) {
    ScratchDirectory directory;
    std::string capture = directory.file("session.cap");
    write_file(capture, SESSION);
    const int64_t before = wall_clock_us();
    RunResult r = run_quayscope({"--timestamps", capture});
    const int64_t after = wall_clock_us();
    EXPECT_EQ(r.exit_status, 0);
    std::vector<int64_t> times = times_in(r.out, SECONDS_PREFIX);
    ASSERT_EQ(times.size(), 5u) << r.out;
    std::string expected = BANNER_TEXT;
    const char* lines[] = {"00 02 00 2C 01 ", "10 01 00 5A ", "11 01 12 04 ", "99 00 03 ", "9C 01 02 03 "};
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_GE(times[i], i == 0 ? before : times[i - 1]);
        EXPECT_LE(times[i], after);
        char time[32];
        snprintf(time, sizeof time, "(%lld.%06lld) ", static_cast<long long>(times[i] / 1000000),
                 static_cast<long long>(times[i] % 1000000));
        expected += std::string("\r\n") + time + lines[i];
    }
    EXPECT_EQ(r.out, expected + SESSION_REPORT);
}

struct TimedViewCase {
    const char* name;
    std::vector<std::string> options;
    TimeForm form;
    size_t lines;  // that carry a time
};

void PrintTo(const TimedViewCase& c, std::ostream* os) { *os << c.name; }

class SavedOutputWithoutTimes : public testing::TestWithParam<TimedViewCase> {};

// Saved output of a run without --timestamps carries no times: read back
// with it, each datagram has the time it was read back, never 0.
TEST_P(SavedOutputWithoutTimes, TimestampsGiveTheTimeOfTheReading) {
    ScratchDirectory directory;
    std::string saved = directory.file("session.txt");
    write_text(saved, stated_cases[0].out);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"--timestamps", "--text", saved});
    const int64_t before = wall_clock_us();
    RunResult r = run_quayscope(args);
    const int64_t after = wall_clock_us();
    EXPECT_EQ(r.exit_status, 0);
    std::vector<int64_t> times = times_in(r.out, GetParam().form);
    ASSERT_EQ(times.size(), GetParam().lines) << r.out;
    for (int64_t t : times) {
        // A tag block counts whole milliseconds.
        EXPECT_GE(t, before - GetParam().form.unit_us) << r.out;
        EXPECT_LE(t, after) << r.out;
    }
}

const TimedViewCase timed_view_cases[] = {
    {"hex", {}, SECONDS_PREFIX, 5},       {"decode", {"--decode"}, SECONDS_PREFIX, 5},
    {"stalk", {"--stalk"}, TAG_BLOCK, 5}, {"nmea", {"--nmea"}, TAG_BLOCK, 6},
    {"json", {"--json"}, JSON_TIME, 5},
};

class LongTimedReplay : public testing::TestWithParam<TimedViewCase> {};

// A long replay with --timestamps, its lines written a buffer at a time
// beside the monitor's loop: every datagram has its time, the time of a
// read during the run, never 0, and none goes back.
TEST_P(LongTimedReplay, EveryDatagramHasATimeOfTheRun) {
    ScratchDirectory directory;
    std::string capture;
    Datagrams datagrams;
    RunResult hex{};
    ASSERT_NO_FATAL_FAILURE(long_capture(directory, "9", "300000", &capture, &datagrams, &hex));
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"--timestamps", capture});
    const int64_t before = wall_clock_us();
    RunResult r = run_quayscope(args);
    const int64_t after = wall_clock_us();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<int64_t> times = times_in(r.out, GetParam().form);
    ASSERT_EQ(times.size(), datagrams.size());
    for (size_t i = 0; i < times.size(); ++i) {
        ASSERT_GE(times[i], before - GetParam().form.unit_us) << "datagram " << i;
        ASSERT_LE(times[i], after) << "datagram " << i;
        if (i > 0) {
            ASSERT_GE(times[i], times[i - 1]) << "datagram " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, LongTimedReplay,
                         testing::Values(TimedViewCase{"hex", {}, SECONDS_PREFIX, 0},
                                         TimedViewCase{"decode", {"--decode"}, SECONDS_PREFIX, 0},
                                         TimedViewCase{"stalk", {"--stalk"}, TAG_BLOCK, 0},
                                         TimedViewCase{"json", {"--json"}, JSON_TIME, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Views, SavedOutputWithoutTimes, testing::ValuesIn(timed_view_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A line with more bytes than its attribute byte says, and one with fewer,
// each named with its line number (banner and blank line counted); the
// lines around them are shown.
TEST(SavedOutput, OverLongAndShortLinesAreNamedWithTheirNumbers) {
    ScratchDirectory directory;
    std::string saved = directory.file("bus.txt");
    write_text(saved,
               "Quayscope Rev. 1.01\r\n\r\n00 02 00 2C 01 \r\n10 01 00 5A 00 \r\n84 06 0C 3C 02 00 03 00 \r\n"
               "99 00 03 \r\nSeatalk Collisions :     0\r\nUART Overrun Errors:     0");
    RunResult r = run_quayscope({"--stalk", "--text", saved});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, sentence("STALK,00,02,00,2C,01") + sentence("STALK,99,00,03"));
    const std::string named = "quayscope: " + saved + ": line ";
    EXPECT_NE(r.err.find(named + "4: 5 bytes, but its attribute byte 01 says 4: skipped\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(named + "5: 8 bytes, but its attribute byte 06 says 9: skipped\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count_of(r.err, "quayscope: "), 2u) << r.err;
}

TEST(SavedOutput, BadLinesAreNamedWithTheirNumbersAndSkipped) {
    ScratchDirectory directory;
    std::string saved = directory.file("edited.txt");
    write_text(saved, "00 02 00 2C 01\n00 02 00 2C\n10 01 00 5Z\n10 01 00 5A\n");
    RunResult r = run_quayscope({"--stalk", "--text", saved});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "$STALK,00,02,00,2C,01*1F\r\n$STALK,10,01,00,5A*35\r\n");
    EXPECT_EQ(r.err, "quayscope: " + saved +
                         ": line 2: 4 bytes, but its attribute byte 02 says 5: skipped\n" +
                         "quayscope: " + saved + ": line 3: '5Z' is not a byte in hexadecimal: skipped\n");
}

// A sentence appears as soon as its datagram is complete, as a hex line
// does: not only once the next datagram (or the end) shows the line ended.
TEST(LiveView, EachSentenceAsSoonAsItsDatagramIsComplete) {
    ScratchDirectory directory;
    std::string fifo = directory.file("line");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    for (const char* view : {"--stalk", "--nmea", "--json", "--decode"}) {
        PtySession run({view, fifo});
        const uint8_t depth[] = {0xFF, 0x00, 0x00, 0x02, 0x00, 0x2C, 0x01};
        ASSERT_EQ(write(writer, depth, sizeof depth), static_cast<ssize_t>(sizeof depth));
        const char* expected = strcmp(view, "--stalk") == 0  ? "$STALK,00,02,00,2C,01*1F\r\n"
                               : strcmp(view, "--nmea") == 0 ? "$IIDBT,30.0,f,9.14,M,5.00,F*2B\r\n"
                               : strcmp(view, "--json") == 0 ? "\"depth_ft\":30.0"
                                                             : "depth 30.0 ft (9.14 m)";
        EXPECT_TRUE(run.wait_for_stdout(expected, 5000)) << view << ": " << run.out;
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait_for_exit());
    }
    close(writer);
}

// A serial device that cannot be set up for the bus: a pseudo-terminal.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
    }
    ~PseudoTerminal() { close(master_); }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

TEST(Record, AnExistingFileIsNeverOverwritten) {
    ScratchDirectory directory;
    PseudoTerminal device;
    std::string recording = directory.file("session.cap");
    write_text(recording, "an earlier session");
    RunResult r = run_quayscope({"--record", recording, device.path()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quayscope: " + recording + ": exists already, and a recording is never overwritten\n");
    EXPECT_EQ(read_file(recording), "an earlier session");
}

// A run that ends before it listens leaves no empty recording, which
// would stand in the way of the next try.
TEST(Record, NoEmptyRecordingIsLeftByARunThatNeverListened) {
    ScratchDirectory directory;
    PseudoTerminal device;
    std::string recording = directory.file("session.cap");
    RunResult r = run_quayscope({"--record", recording, device.path()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("refused space parity"), std::string::npos) << r.err;
    struct stat st;
    EXPECT_NE(stat(recording.c_str(), &st), 0) << "an empty recording was left behind";
}

// quayscope bus.cap | head -3: the run ends as the standard tools do, by
// SIGPIPE and without a word, and the terminal is put back first.
TEST(BrokenPipe, EndsQuietlyWithTheTerminalPutBack) {
    ScratchDirectory directory;
    std::string capture = directory.file("long.cap");
    RunResult made = run_program(MAKE_CAPTURE_PATH, {"--bytes", "3000000", "--output", capture});
    ASSERT_EQ(made.exit_status, 0);
    std::string fifo = directory.file("out");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--stalk"}, {"--decode"}}) {
        std::vector<std::string> args = options;
        args.push_back(capture);
        PtySession run(args, QUAYSCOPE_PATH, fifo);
        termios before = run.terminal_modes();
        char some[100];
        while (read(reader, some, sizeof some) <= 0) usleep(1000);
        close(reader);
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_status, 128 + SIGPIPE);
        EXPECT_EQ(run.err.find("quayscope:"), std::string::npos) << run.err;
        EXPECT_TRUE(same_modes(run.terminal_modes(), before));
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    close(reader);
}

// A UDP listener on the loopback address, as navigation software listens,
// reading while the run sends.
class UdpReceiver {
public:
    // AF_INET6: on ::1. bound() says whether the machine has that address.
    explicit UdpReceiver(int family = AF_INET) : family_(family) {
        fd_ = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd_, 0);
        // A replay sends far faster than a bus: room for all of it.
        int size = 32 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_storage a{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_loopback;
            length = sizeof *a6;
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a4;
        }
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), length) == 0;
        if (family == AF_INET) {
            EXPECT_TRUE(bound_);
        }
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        reader_ = std::thread([this] { read_until_stopped(); });
    }
    ~UdpReceiver() {
        stop();
        close(fd_);
    }
    bool bound() const { return bound_; }
    std::string target() const {
        return (family_ == AF_INET6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
    }
    // What arrived, once nothing more has for a moment.
    std::vector<std::string> stop() {
        if (reader_.joinable()) {
            stopping_ = true;
            reader_.join();
        }
        return received_;
    }

private:
    void read_until_stopped() {
        char buffer[2048];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) {
                if (stopping_) return;
                continue;
            }
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n >= 0) received_.emplace_back(buffer, static_cast<size_t>(n));
        }
    }

    int family_;
    int fd_ = -1;
    bool bound_ = false;
    unsigned port_ = 0;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::vector<std::string> received_;
};

TEST(Udp, EveryLineArrivesOnceAndInOrder) {
    UdpReceiver receiver;
    RunResult r = run_quayscope({"--stalk", "--udp", receiver.target(), SAMPLE_CAPTURE});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err.find("could not be sent"), std::string::npos) << r.err;
    std::vector<std::string> sent = lines_of(r.out, "\r\n");
    EXPECT_EQ(sent.size(), 500u);
    EXPECT_EQ(receiver.stop(), sent);
}

// With no view option, the hex lines go to the network alone, each a line
// of its own; standard output keeps the banner and the report.
TEST(Udp, AloneItTakesTheLinesOffStandardOutput) {
    UdpReceiver receiver;
    RunResult hex = run_quayscope({SAMPLE_CAPTURE});
    RunResult r = run_quayscope({"--udp", receiver.target(), SAMPLE_CAPTURE});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "Quayscope Rev. 1.01\r\n\r\nSeatalk Collisions :     1\r\nUART Overrun Errors:     0");
    std::string body = hex.out.substr(strlen("Quayscope Rev. 1.01\r\n\r\n"));
    body = body.substr(0, body.find("\r\nSeatalk")) + "\r\n";
    EXPECT_EQ(receiver.stop(), lines_of(body, "\r\n"));
}

// Nothing listens at the port: the refusals are counted, and the run
// still shows everything and ends normally.
TEST(Udp, FailedSendsAreCountedAndToldNotFatal) {
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
    close(probe);  // the port is free now, and nothing listens there
    std::string target = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    RunResult r = run_quayscope({"--stalk", "--udp", target, SAMPLE_CAPTURE});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(lines_of(r.out, "\r\n").size(), 500u);
    EXPECT_NE(r.err.find("--udp " + target + ": the target refused "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of the 500 lines sent (port unreachable"), std::string::npos) << r.err;
}

// A datagram that gives several lines gives as many UDP datagrams, each
// one line, as a listener of NMEA 0183 over UDP takes them; so does an
// IPv6 target.
struct UdpViewCase {
    const char* name;
    std::vector<std::string> options;
    int family;
    std::vector<std::string> datagrams;
};

void PrintTo(const UdpViewCase& c, std::ostream* os) { *os << c.name; }

class UdpView : public testing::TestWithParam<UdpViewCase> {};

TEST_P(UdpView, EachLineItsOwnDatagram) {
    const UdpViewCase& c = GetParam();
    UdpReceiver receiver(c.family);
    if (!receiver.bound()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    ScratchDirectory directory;
    std::string capture = directory.file("session.cap");
    write_file(capture, SESSION);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--udp", receiver.target(), capture});
    RunResult r = run_quayscope(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err.find("could not be sent"), std::string::npos) << r.err;
    EXPECT_EQ(receiver.stop(), c.datagrams);
}

const std::vector<std::string> SESSION_NMEA = {
    sentence("IIDPT,9.14,"),         sentence("IIDBT,30.0,f,9.14,M,5.00,F"),
    sentence("IIMWV,45,R,18.4,N,A"), sentence("IIHDM,4,M"),
    sentence("IIHDG,4,,,3,W"),       sentence("IIRSA,3,A,,"),
};

const UdpViewCase udp_view_cases[] = {
    {"nmea", {"--nmea"}, AF_INET, SESSION_NMEA},
    {"nmea_to_ipv6", {"--nmea"}, AF_INET6, SESSION_NMEA},
    {"decode",
     {"--decode"},
     AF_INET,
     {"00 02 00 2C 01           depth 30.0 ft (9.14 m)\r\n",
      "10 01 00 5A              apparent wind angle 45°\r\n",
      "11 01 12 04              apparent wind speed 18.4 kn (9.47 m/s)\r\n",
      "99 00 03                 variation 3° west\r\n",
      "9C 01 02 03              heading 4°, rudder 3° starboard\r\n"}},
    {"stalk_to_ipv6",
     {"--stalk"},
     AF_INET6,
     {sentence("STALK,00,02,00,2C,01"), sentence("STALK,10,01,00,5A"), sentence("STALK,11,01,12,04"),
      sentence("STALK,99,00,03"), sentence("STALK,9C,01,02,03")}},
};

INSTANTIATE_TEST_SUITE_P(Views, UdpView, testing::ValuesIn(udp_view_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
