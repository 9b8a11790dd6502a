// quayscope_bench: what both editions cost that a whole-process timer
// cannot tell, as one table with the target beside each figure. A missed
// target is shown, not failed; the exit status is 1 only when a figure
// could not be measured or quayscope's output differs from QUAYSCOP.COM's
// for the same capture. The replay times are hyperfine's
// (bench/replay_figures.sh).
//
// QUAYSCOP.COM is measured in the emulated PC, which counts the program's
// own instructions per pass of its polling loop (DOS and the BIOS are
// answered by the harness and cost nothing). quayscope is measured as a
// user runs it: a child process on a capture, a FIFO or a terminal, for
// its peak memory and its CPU time on a silent line.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "emulated_pc.h"
#include "marked_stream.h"
#include "scratch_folder.h"
#include "serial_controller.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr unsigned PASS_CAPTURE_DATAGRAMS = 3000;
// Sizes are in decimal megabytes. The figure names and progress lines spell out 1 MB, 10 MB and
// 100 MB by hand, so they must change along with these.
constexpr unsigned long CHECK_CAPTURE_BYTES = 1000000;
constexpr unsigned long REPLAY_CAPTURE_BYTES = 10000000;
constexpr unsigned long LARGE_CAPTURE_BYTES = 100000000;
// Peak memory varies little from run to run: a few runs give its median.
constexpr int MEMORY_RUNS = 3;
// The figure's name and the progress line say 10 s in words of their own and do not follow this
// value.
constexpr double IDLE_SECONDS = 10;

// Bounds on each child: generous, so that only a hang meets them.
constexpr double MAKE_CAPTURE_BOUND = 120;
constexpr double REPLAY_BOUND = 120;
constexpr double LARGE_REPLAY_BOUND = 600;
// Counted from the moment SIGTERM is sent, not from the start of the idle run.
constexpr double SIGTERM_BOUND = 5;

// The pass targets are held against the mean of each class, not its maximum, and a value equal to
// its target meets it.
constexpr double RECEIVE_PASS_TARGET = 40;
constexpr double SHOW_PASS_TARGET = 20;
constexpr double IDLE_PASS_TARGET = 12;
constexpr long COM_SIZE_TARGET = 640;
constexpr double IDLE_CPU_TARGET_MS = 10;
constexpr double MEMORY_TARGET_KIB = 4096;
// Peaks of runs of one program on one capture spread over some 150 KiB
// with the placement of the stack and the libraries; their medians stay
// well within this share of each other.
constexpr double SAME_MEMORY_TOLERANCE = 0.05;
// Shared because measure_memory() has to report this row itself when the 10 MB runs fail and the
// large ones are never started.
constexpr char LARGE_MEMORY_FIGURE[] = "quayscope, peak memory replaying 100 MB";

// missed leaves the exit status at 0, while failed goes together with an entry in failures_, which
// makes it 1. none is for the heading, which has no verdict to print.
enum class Verdict { met, missed, failed, none };

struct Row {
    std::string figure;
    std::string measured;
    std::string target;
    Verdict verdict;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// The attribute on the declaration lets the compiler check arguments against the pattern. Text
// beyond 255 characters is cut off, which also limits a whole table line, since print_table()
// builds its lines here.
std::string format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

Verdict verdict_of(bool met) { return met ? Verdict::met : Verdict::missed; }

std::string memory_target() { return format("<= %.0f KiB", MEMORY_TARGET_KIB); }
std::string large_memory_target() {
    // Reads "10 MB's +-5%, <= 4096 KiB": both conditions that measure_large_memory() tests, built
    // from the same constants so that the text cannot drift from the test.
    return format("10 MB's +-%.0f%%, ", SAME_MEMORY_TOLERANCE * 100) + memory_target();
}

// Peak memory of runs of one program.
struct Runs {
    std::vector<double> peak_kib;
    void add(const ChildEnd& end) { peak_kib.push_back(double(end.peak_kib)); }
};

// Holds what the measurements share: the scratch folder, the COM image, the rows of the table and
// the reasons for failures. prepare() must succeed before any measurement. Each measurement adds
// its rows whether it succeeds or not, so a failure shows in the table instead of leaving a gap,
// and print_table() comes last.
class Bench {
public:
    bool prepare();
    void measure_passes();
    void measure_size();
    void check_same_output();
    void measure_memory();
    void measure_idle_cost();
    void print_table() const;
    bool any_failure() const { return !failures_.empty(); }

private:
    // Sets path even when it returns false, so that the caller can remove whatever was written.
    bool make_capture(const char* name, unsigned seed, const char* size_option, unsigned long size,
                      std::string& path);
    bool run_dos_edition(const std::string& capture, bool pass_stats, RunResult& result);
    bool replay_capture(const std::string& capture, const std::string& output, double bound, ChildEnd& end);
    bool replay_runs(const std::string& capture, int count, double bound, Runs& runs);
    void measure_large_memory(double reference_kib);
    void add(const std::string& figure, const std::string& measured, const std::string& target, Verdict v) {
        rows_.push_back({figure, measured, target, v});
    }
    // The reason is already among the failures.
    void unmeasured(const std::string& figure, const std::string& target) {
        add(figure, "not measured", target, Verdict::failed);
    }
    // For a reason that nobody has recorded yet. After a helper that adds its own reason, such as
    // make_capture(), unmeasured() is the one to call, or the failure would be listed twice.
    void fail(const std::string& figure, const std::string& target, const std::string& reason) {
        unmeasured(figure, target);
        failures_.push_back(figure + ": " + reason);
    }

    ScratchFolder scratch_;
    // Read once by prepare(), then used both for the size figure and for each emulated run.
    std::vector<uint8_t> com_image_;
    std::vector<Row> rows_;
    std::vector<std::string> failures_;
};

// Written to standard error, so that standard output carries the table alone.
void progress(const char* what) { std::fprintf(stderr, "quayscope_bench: %s\n", what); }

std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // The file repeats this line for each processor; the first one with a colon is taken.
        // Where the kernel writes no such line, the loop runs out and the result is "unknown CPU".
        if (line.compare(0, 10, "model name") != 0) continue;
        size_t colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "unknown CPU";
}

std::string machine_description() {
    utsname u{};
    uname(&u);
    // Counts the processors online now, which can be fewer than the machine has.
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cpu_model() + ", " + std::to_string(cores) + " cores, " + u.sysname + " " + u.release + " " +
           u.machine;
}

std::string today() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the bytes of a capture file into what the emulated serial port is to receive, so that
// QUAYSCOP.COM gets the same traffic quayscope reads from the file itself. A parity error found by
// the decoder becomes the matching line status bit of that arrival.
std::vector<Arrival> decode_capture(const std::vector<uint8_t>& raw) {
    std::vector<Arrival> arrivals;
    MarkedStreamDecoder decoder;
    // Room for what one call of feed() or finish() hands back; the count each returns says how
    // many entries are valid.
    DecodedByte decoded[2];
    auto add_decoded = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            arrivals.push_back({decoded[i].parity_error ? LSR_PARITY_ERROR : uint8_t{0}, decoded[i].byte});
    };
    for (uint8_t b : raw) add_decoded(decoder.feed(b, decoded));
    // Collects what the decoder still holds once the input has ended. It must follow the last
    // feed(), or the end of the capture could be lost.
    add_decoded(decoder.finish(decoded));
    return arrivals;
}

// Takes a copy because it sorts, leaving the caller's runs in order. There must be at least one
// value. Of three runs it picks the middle one; of an even number, the upper of the two middle
// ones.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string memory_spread(const std::vector<double>& runs) {
    auto [low, high] = std::minmax_element(runs.begin(), runs.end());
    // Runs of 3800, 3700 and 3900 read "3800 KiB (median of 3, 3700-3900)".
    return format("%.0f KiB (median of %zu, %.0f-%.0f)", median(runs), runs.size(), *low, *high);
}

// A mean of 40.0004 prints in full, where one decimal would show 40.0 beside a MISSED verdict.
std::string pass_figure(const PassClassStats& c) {
    // Enough digits that a mean just over its target does not print as on it.
    return format("mean %.6g, max %llu (%llu passes)", c.mean_instructions(),
                  static_cast<unsigned long long>(c.max_instructions),
                  static_cast<unsigned long long>(c.passes));
}

// The first offset where two outputs differ, or the shorter one's length.
size_t first_difference(const std::string& a, const std::string& b) {
    // "abc" and "abd" differ at 2. "ab" and "abc" give 2 as well, because the loop stops at the
    // shorter length.
    size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

bool Bench::prepare() {
    // Comes before the folder is created, so that the folder never exists without the signal
    // cleanup in place.
    install_cleanup_on_signals();
    std::string error;
    // The second step runs only if the first succeeded, so error holds the reason of whichever
    // failed.
    if (!scratch_.create(error) || !read_binary_file(QUAYSCOP_COM_PATH, com_image_, error)) {
        failures_.push_back(error);
        return false;
    }
    return true;
}

bool Bench::make_capture(const char* name, unsigned seed, const char* size_option, unsigned long size,
                         std::string& path) {
    path = scratch_.file(name);
    ChildSetup setup;
    setup.argv = {MAKE_CAPTURE_PATH, "--seed", std::to_string(seed), size_option, std::to_string(size)};
    setup.argv.insert(setup.argv.end(), {"--output", path});
    // Kept in a file rather than discarded, so that run_to_end() can quote it in its error. The
    // next capture reuses both this file and the report.
    setup.stderr_path = scratch_.file("make_capture.err");
    setup.report_path = scratch_.file("make_capture.report");
    ChildEnd end;
    std::string error;
    if (run_to_end(setup, MAKE_CAPTURE_BOUND, end, error)) return true;
    failures_.push_back("cannot make the capture " + path + ": " + error);
    return false;
}

bool Bench::run_dos_edition(const std::string& capture, bool pass_stats, RunResult& result) {
    std::vector<uint8_t> raw;
    std::string error;
    if (!read_binary_file(capture, raw, error)) {
        failures_.push_back(error);
        return false;
    }
    RunOptions options;
    // Turned on by measure_passes() alone; the output comparison has no use for the counts.
    options.pass_stats = pass_stats;
    result = run_com(com_image_, paced_scenario(decode_capture(raw)), options);
    // Success takes all three: no failure from the harness, an end through the DOS exit call, and
    // status 0. The result is filled in either way, but callers use it only after true.
    if (result.failure.empty() && result.exit_call == ExitCall::int21_4c && result.exit_status == 0)
        return true;
    failures_.push_back(
        "QUAYSCOP.COM on " + capture + ": " +
        (result.failure.empty() ? "exit status " + std::to_string(result.exit_status) : result.failure));
    return false;
}

// No terminal and nothing on standard input: a capture needs neither.
bool Bench::replay_capture(const std::string& capture, const std::string& output, double bound,
                           ChildEnd& end) {
    ChildSetup setup;
    setup.argv = {QUAYSCOPE_PATH, capture};
    setup.stdout_path = output;
    setup.stderr_path = scratch_.file("quayscope.err");
    setup.report_path = scratch_.file("quayscope.report");
    // Without a session of its own the child would keep the bench's controlling terminal and could
    // read keys typed there.
    setup.new_session = true;
    std::string error;
    if (run_to_end(setup, bound, end, error)) return true;
    failures_.push_back("quayscope on " + capture + ": " + error);
    return false;
}

void Bench::measure_passes() {
    progress("counting QUAYSCOP.COM's instructions per pass");
    const char* figures[] = {"QUAYSCOP.COM, receive pass (instructions)", "QUAYSCOP.COM, show pass",
                             "QUAYSCOP.COM, idle pass"};
    const double targets[] = {RECEIVE_PASS_TARGET, SHOW_PASS_TARGET, IDLE_PASS_TARGET};
    std::string capture;
    RunResult result;
    // The capture has to exist before the emulator can read it, and && stops at the first failure.
    // Either helper has then recorded the reason, once for all three rows.
    bool measured = make_capture("passes.cap", 1, "--datagrams", PASS_CAPTURE_DATAGRAMS, capture) &&
                    run_dos_edition(capture, true, result);
    // In the same order as figures and targets, since one index walks all three arrays.
    const PassClassStats* classes[] = {&result.pass_stats.receive, &result.pass_stats.show,
                                       &result.pass_stats.idle};
    for (int i = 0; i < 3; ++i) {
        std::string target = format("mean <= %.0f", targets[i]);
        if (!measured) {
            unmeasured(figures[i], target);
        } else if (classes[i]->passes == 0) {
            // With no passes there is no mean to judge, so the row fails instead of comparing a
            // meaningless number with the target.
            fail(figures[i], target, "the capture gave no pass of this kind");
        } else {
            add(figures[i], pass_figure(*classes[i]), target,
                verdict_of(classes[i]->mean_instructions() <= targets[i]));
        }
    }
}

void Bench::measure_size() {
    // Needs no run: the size of the image that prepare() read is the size of the file. It is cast
    // to long so that both sides of the comparison are signed.
    add("QUAYSCOP.COM, size", format("%zu bytes", com_image_.size()), format("<= %ld bytes", COM_SIZE_TARGET),
        verdict_of(static_cast<long>(com_image_.size()) <= COM_SIZE_TARGET));
}

void Bench::check_same_output() {
    progress("comparing quayscope's output with QUAYSCOP.COM's on a 1 MB capture");
    const char* figure = "quayscope vs QUAYSCOP.COM, output of 1 MB";
    const char* target = "identical";
    std::string capture, output = scratch_.file("check.out");
    RunResult dos;
    ChildEnd end;
    if (!make_capture("check.cap", 2, "--bytes", CHECK_CAPTURE_BYTES, capture) ||
        !run_dos_edition(capture, false, dos) || !replay_capture(capture, output, REPLAY_BOUND, end)) {
        unmeasured(figure, target);
        return;
    }
    std::string linux_edition = file_text(output);
    // Compared byte for byte, with no allowance for line ends or trailing text.
    if (linux_edition == dos.stdout_bytes) {
        add(figure, format("identical, %zu bytes", linux_edition.size()), target, Verdict::met);
        return;
    }
    // When one output is merely the beginning of the other, say 990 bytes against 1000, this is
    // 990, and the two sizes in the message show which one stopped early.
    size_t at = first_difference(linux_edition, dos.stdout_bytes);
    // Added directly instead of through fail(), which would print "not measured": here the
    // comparison was made and its result is the failure. The entry in failures_ is still needed
    // for the exit status.
    add(figure, format("DIFFERENT from byte %zu", at), target, Verdict::failed);
    failures_.push_back(format("quayscope wrote %zu bytes, QUAYSCOP.COM %zu; they differ from byte %zu",
                               linux_edition.size(), dos.stdout_bytes.size(), at));
}

bool Bench::replay_runs(const std::string& capture, int count, double bound, Runs& runs) {
    for (int i = 0; i < count; ++i) {
        ChildEnd end;
        // Stops at the first failed run. Runs already added stay in runs, but the callers discard
        // them after false.
        if (!replay_capture(capture, "/dev/null", bound, end)) return false;
        runs.add(end);
    }
    return true;
}

void Bench::measure_memory() {
    progress("peak memory replaying a 10 MB capture");
    const char* memory_figure = "quayscope, peak memory replaying 10 MB";
    std::string capture;
    Runs runs;
    bool measured = make_capture("replay.cap", 3, "--bytes", REPLAY_CAPTURE_BYTES, capture) &&
                    replay_runs(capture, MEMORY_RUNS, REPLAY_BOUND, runs);
    // Removed after success and failure alike, and before the 100 MB capture is written, so that
    // the two never take up disk space together.
    if (!capture.empty()) scratch_.remove_file(capture);
    if (!measured) {
        unmeasured(memory_figure, memory_target());
        // The large figure is judged against the median of the 10 MB runs, so without that
        // reference it cannot be measured either.
        unmeasured(LARGE_MEMORY_FIGURE, large_memory_target());
        return;
    }
    double peak = median(runs.peak_kib);
    add(memory_figure, memory_spread(runs.peak_kib), memory_target(), verdict_of(peak <= MEMORY_TARGET_KIB));
    measure_large_memory(peak);
}

void Bench::measure_large_memory(double reference_kib) {
    progress("peak memory replaying a 100 MB capture");
    std::string capture;
    Runs runs;
    bool measured = make_capture("large.cap", 4, "--bytes", LARGE_CAPTURE_BYTES, capture) &&
                    replay_runs(capture, MEMORY_RUNS, LARGE_REPLAY_BOUND, runs);
    if (!capture.empty()) scratch_.remove_file(capture);
    if (!measured) {
        unmeasured(LARGE_MEMORY_FIGURE, large_memory_target());
        return;
    }
    double peak = median(runs.peak_kib);
    // The tolerance works both ways: with a reference of 3800 KiB it is 190, so 3610 to 3990
    // passes and a large drop misses as well. The absolute limit still applies: a reference of
    // 4000 would allow 4200, but nothing above 4096 is met.
    bool same = std::fabs(peak - reference_kib) <= reference_kib * SAME_MEMORY_TOLERANCE;
    add(LARGE_MEMORY_FIGURE, memory_spread(runs.peak_kib), large_memory_target(),
        verdict_of(same && peak <= MEMORY_TARGET_KIB));
}

// A pseudo-terminal for quayscope's keyboard: the bench holds the master
// and types nothing.
struct Terminal {
    int master = -1;
    std::string slave;
    // Closing the master hangs up the terminal for whoever has the slave open, so a Terminal has
    // to outlive the child that uses it.
    ~Terminal() {
        if (master >= 0) close(master);
    }
    bool open(std::string& error) {
        // O_NOCTTY keeps the terminal from becoming the bench's own, and O_CLOEXEC keeps the
        // master out of the children, so that the bench remains its only holder.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        // The slave can be opened only after grantpt() and unlockpt(). ptsname_r() returns nonzero
        // on failure, hence no comparison.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name)) {
            error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        slave = name;
        return true;
    }
};

// A FIFO that stays silent: the bench holds it open for writing, so that
// quayscope sees a writer that has not caught up rather than the end.
struct SilentFifo {
    int held = -1;
    ~SilentFifo() {
        if (held >= 0) close(held);
    }
    // mkfifo() fails if the path already exists. The system call is written ::open because this
    // member function hides the plain name.
    bool open(const std::string& path, std::string& error) {
        // O_RDWR: on Linux a FIFO opened so neither blocks nor needs a reader.
        if (mkfifo(path.c_str(), 0600) != 0 || (held = ::open(path.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
            error = "cannot make the FIFO " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
};

// Empty when quayscope ended on SIGTERM as after a key: status 0, and on a
// silent line nothing but the banner and a report of nothing.
std::string problem_after_sigterm(const ChildEnd& end, const std::string& out) {
    // Comes first because without a report wait_status keeps its initial 0 and would look like a
    // clean exit.
    if (!end.not_measured.empty()) return end.not_measured;
    if (end.wait_status != 0)
        return "after SIGTERM quayscope ended with " + describe_wait_status(end.wait_status);
    // An exact match: one stray byte means that the line was not silent or that quayscope did
    // something else, and the CPU time would then not be that of idling.
    if (out != BANNER_TEXT + report_text(0, 0))
        return "after SIGTERM quayscope's output was not the banner and a report of nothing";
    return "";
}

void Bench::measure_idle_cost() {
    progress("measuring quayscope's CPU time on a silent line for 10 s");
    const char* figure = "quayscope, idle 10 s on a silent line";
    const std::string target = format("<= %.0f ms CPU", IDLE_CPU_TARGET_MS);
    std::string error;
    Terminal terminal;
    SilentFifo fifo;
    ChildSetup setup;
    // The FIFO does not exist yet; it is created below under this same path, taken from argv[1].
    setup.argv = {QUAYSCOPE_PATH, scratch_.file("silent.fifo")};
    setup.new_session = true;
    setup.stdout_path = scratch_.file("idle.out");
    setup.stderr_path = scratch_.file("idle.err");
    setup.report_path = scratch_.file("idle.report");
    // Declared after the terminal and the FIFO, so it is destroyed before them: on an early return
    // the child is killed while both are still open, and never sees a hang-up or the end of its
    // input.
    Child child;
    if (!terminal.open(error) || !fifo.open(setup.argv[1], error)) {
        fail(figure, target, error);
        return;
    }
    // Known only once the terminal is open. It also relies on new_session above, since a process
    // has to lead its session to take a controlling terminal.
    setup.controlling_terminal = terminal.slave;
    if (!child.start(setup, error)) {
        fail(figure, target, error);
        return;
    }
    // Serves as the ten-second timer: false, still running, is the expected answer, and true means
    // that quayscope gave up early.
    if (child.wait_for(IDLE_SECONDS)) {
        fail(figure, target,
             "quayscope ended before SIGTERM with " + describe_wait_status(child.end().wait_status) + ": " +
                 file_text(setup.stderr_path));
        return;
    }
    // Reaches quayscope through measured_run, which stays alive to write the report.
    child.send(SIGTERM);
    // A reference into child, valid for the rest of this function.
    const ChildEnd& end = child.finish(SIGTERM_BOUND);
    std::string out = file_text(setup.stdout_path);
    // Handled before problem_after_sigterm(), which would see only not_measured and return a bare
    // "killed after 5 s".
    if (end.killed_at_bound) {
        fail(figure, target, "quayscope did not end on SIGTERM and was " + end.not_measured);
        return;
    }
    std::string problem = problem_after_sigterm(end, out);
    if (!problem.empty()) {
        fail(figure, target, problem + "; it said: " + file_text(setup.stderr_path));
        return;
    }
    // Covers the whole life of the process, with its start and its shutdown besides the ten idle
    // seconds. 0.0042 s becomes 4.2 ms.
    double ms = end.cpu_seconds * 1000;
    add(figure, format("%.1f ms CPU (user+sys)", ms), target, verdict_of(ms <= IDLE_CPU_TARGET_MS));
}

const char* verdict_text(Verdict v) {
    switch (v) {
        case Verdict::met:
            return "met";
        case Verdict::missed:
            return "MISSED";
        case Verdict::failed:
            return "FAILED";
        // Listed without a default label, so that compilers which check switches over enums can
        // point out a verdict added later and not handled here.
        case Verdict::none:
            break;
    }
    return "";
}

void Bench::print_table() const {
    const Row heading{"figure", "measured", "target", Verdict::none};
    // Starts from the heading's own widths, so that a column is never narrower than its title,
    // then grows to the longest entry.
    size_t widths[3] = {heading.figure.size(), heading.measured.size(), heading.target.size()};
    for (const Row& r : rows_) {
        widths[0] = std::max(widths[0], r.figure.size());
        widths[1] = std::max(widths[1], r.measured.size());
        widths[2] = std::max(widths[2], r.target.size());
    }
    auto print_row = [&](const Row& r) {
        // Each * takes its width from an int argument, hence the casts. The heading's empty
        // verdict leaves blanks at the end of its line, which are trimmed before printing.
        std::string line =
            format("%-*s  %-*s  %-*s  %s", int(widths[0]), r.figure.c_str(), int(widths[1]),
                   r.measured.c_str(), int(widths[2]), r.target.c_str(), verdict_text(r.verdict));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    };
    std::printf("Quayscope benchmark, %s\n", today().c_str());
    std::printf("machine: %s\n", machine_description().c_str());
    std::printf("build: %s\n\n", QUAYSCOPE_BENCH_BUILD);
    print_row(heading);
    for (const Row& r : rows_) print_row(r);
    // The reasons go to standard error, apart from the table, so that a saved table stays free of
    // them.
    for (const std::string& f : failures_) std::fprintf(stderr, "quayscope_bench: %s\n", f.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s (no arguments; bench/run.sh builds and runs it)\n", argv[0]);
        return EXIT_USAGE;
    }
    Bench bench;
    // The measurements depend on prepare() but not on one another's results. If it fails, the
    // table is still printed, with its heading alone, because print_table() is also what reports
    // the reason.
    if (bench.prepare()) {
        bench.measure_passes();
        bench.measure_size();
        bench.check_same_output();
        bench.measure_memory();
        bench.measure_idle_cost();
    }
    bench.print_table();
    // Read after all measurements, since any of them may have added a failure; missed targets do
    // not count.
    return bench.any_failure() ? EXIT_FAILED : 0;
}
