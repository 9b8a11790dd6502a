// gpio_bench: the figures of the GPIO input. The software receiver alone
// (edges decoded per second), and build/quayscope on a fake GPIO chip fed
// in real time: its CPU time on a fully loaded bus (436 characters a
// second, back to back), and the time from a datagram's last stop bit to
// its line on standard output. Prints a table; exit status 1 when a figure
// could not be measured.
//
//   gpio_bench [--seconds N]     (the loaded-bus run, default 60)
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "edge_receiver.h"
#include "edge_stream.h"

namespace {

constexpr uint16_t NINTH_BIT = 0x100;
constexpr double CHARACTERS_PER_SECOND = 4800.0 / EdgeReceiver::FRAME_BITS;

int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "gpio_bench: %s\n", what.c_str());
    exit(1);
}

// SeaTalk-like traffic: datagrams of 3 to 18 characters, the command byte
// with its ninth bit.
std::vector<uint16_t> traffic(size_t characters, uint64_t seed) {
    std::vector<uint16_t> out;
    uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    while (out.size() < characters) {
        unsigned data = static_cast<unsigned>(next() % 16);
        out.push_back(static_cast<uint16_t>(NINTH_BIT | (next() & 0xFF)));
        out.push_back(static_cast<uint16_t>(data));
        for (unsigned i = 0; i <= data; ++i) out.push_back(static_cast<uint16_t>(next() & 0xFF));
    }
    return out;
}

void row(const char* figure, const std::string& measured, const char* goal = "") {
    printf("%-46s %-36s %s\n", figure, measured.c_str(), goal);
}

std::string format(const char* f, double a, double b = 0, double c = 0) {
    char text[128];
    snprintf(text, sizeof text, f, a, b, c);
    return text;
}

void measure_decoding() {
    EdgeTiming timing;
    timing.jitter_ns = 20000;
    EdgeStream stream(timing, 1000000000);
    stream.idle(20);
    for (uint16_t c : traffic(500000, 7)) stream.character(c);
    const std::vector<LineEdge>& edges = stream.edges();
    double best = 1e9;
    size_t received = 0;
    for (int run = 0; run < 5; ++run) {
        EdgeReceiver receiver(4800, Polarity::normal);
        receiver.start(1000000000, true);
        received = 0;
        auto begin = std::chrono::steady_clock::now();
        for (const LineEdge& e : edges) {
            receiver.advance(e.time_ns);
            receiver.edge(e.time_ns, e.high);
            while (receiver.has_character()) {
                receiver.take_character();
                ++received;
            }
        }
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    row("receiver, edges decoded per second",
        format("%.3g (%.0f edges, best of 5)", static_cast<double>(edges.size()) / best,
               static_cast<double>(edges.size())),
        "a loaded bus has at most 4800 a second");
    if (received + 1 < 500000) fail("the receiver lost characters of the benchmark's stream");
}

// A fake chip in a folder of its own, with build/quayscope on its line.
class FakeChipRun {
public:
    FakeChipRun() {
        char folder[] = "/tmp/gpio_bench.XXXXXX";
        if (mkdtemp(folder) == nullptr) fail(std::string("cannot make a folder: ") + strerror(errno));
        folder_ = folder;
        FILE* chip = fopen((folder_ + "/gpiochip0").c_str(), "w");
        if (chip == nullptr) fail("cannot write the fake chip");
        fputs("bench 8\n4 GPIO4\n", chip);
        fclose(chip);
        std::string events = folder_ + "/events";
        if (mkfifo(events.c_str(), 0600) != 0) fail("cannot make the events FIFO");
        events_fd_ = open(events.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        fcntl(events_fd_, F_SETPIPE_SZ, 1 << 20);
    }
    ~FakeChipRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::string command = "rm -rf '" + folder_ + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "gpio_bench: %s left behind\n", folder_.c_str());
    }

    // quayscope --stalk gpio:GPIO4, standard output on a pipe the bench reads.
    void start() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) fail("cannot make a pipe");
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            dup2(out[1], STDOUT_FILENO);
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
            setenv("LD_PRELOAD", FAKE_GPIO_PRELOAD, 1);
            setenv("QUAYSCOPE_FAKE_GPIO", folder_.c_str(), 1);
            execl(QUAYSCOPE_PATH, QUAYSCOPE_PATH, "--stalk", "gpio:GPIO4", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_fd_ = out[0];
        struct stat st;
        std::string request = folder_ + "/request";
        for (int i = 0; i < 2000 && stat(request.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stat(request.c_str(), &st) != 0) fail("quayscope did not request the fake line");
    }

    void send(const std::vector<LineEdge>& edges, size_t from, size_t to) {
        std::vector<gpio_v2_line_event> events;
        for (size_t i = from; i < to; ++i) {
            gpio_v2_line_event e{};
            e.timestamp_ns = static_cast<uint64_t>(edges[i].time_ns);
            e.id = edges[i].high ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
            e.seqno = e.line_seqno = ++seqno_;
            events.push_back(e);
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(events.data());
        size_t left = events.size() * sizeof events[0];
        while (left > 0) {
            ssize_t n = write(events_fd_, p, std::min<size_t>(left, 4080));
            if (n < 0 && errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (n <= 0) fail("cannot write the events");
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

    // Reads what quayscope wrote; true once a line ended, with the time then.
    bool read_line(int timeout_ms, int64_t* at) {
        char buffer[4096];
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        ssize_t n = read(out_fd_, buffer, sizeof buffer);
        *at = monotonic_ns();
        return n > 0 && memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr;
    }

    void drain() {
        char buffer[65536];
        while (read(out_fd_, buffer, sizeof buffer) > 0) {
        }
    }

    // What quayscope wrote so far, without waiting: its pipe never fills.
    void drain_nonblocking() {
        fcntl(out_fd_, F_SETFL, O_NONBLOCK);
        drain();
    }

    // Ends quayscope with SIGTERM: its CPU time, user and system.
    double stop() {
        fcntl(out_fd_, F_SETFL, O_NONBLOCK);
        drain();
        kill(pid_, SIGTERM);
        int status = 0;
        rusage usage{};
        for (int i = 0; i < 500; ++i) {
            drain();
            if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                pid_ = -1;
                return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fail("quayscope did not end on SIGTERM");
    }

private:
    std::string folder_;
    int events_fd_ = -1;
    int out_fd_ = -1;
    pid_t pid_ = -1;
    uint32_t seqno_ = 0;
};

// The bus written as it goes: each edge once its time is near.
void measure_loaded_bus(double seconds) {
    FakeChipRun run;
    run.start();
    size_t characters = static_cast<size_t>(seconds * CHARACTERS_PER_SECOND);
    EdgeStream stream(EdgeTiming{}, monotonic_ns() + 20000000);
    stream.idle(20);
    for (uint16_t c : traffic(characters, 3)) stream.character(c);
    const std::vector<LineEdge>& edges = stream.edges();
    int64_t end = edges.back().time_ns;
    size_t sent = 0;
    while (sent < edges.size()) {
        // As a chip delivers them: each edge once its time has come.
        int64_t horizon = monotonic_ns();
        size_t upto = sent;
        while (upto < edges.size() && edges[upto].time_ns <= horizon) ++upto;
        run.send(edges, sent, upto);
        sent = upto;
        run.drain_nonblocking();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    while (monotonic_ns() < end + 50000000) {
        run.drain_nonblocking();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double cpu = run.stop();
    double wall = seconds;
    row(format("quayscope, %.0f s of a fully loaded bus", seconds).c_str(),
        format("%.3f s CPU, %.2f %% of one core (%.0f characters)", cpu, 100 * cpu / wall,
               static_cast<double>(characters)),
        "< 1 % of one core");
}

// One datagram at a time, its line awaited.
void measure_latency() {
    FakeChipRun run;
    run.start();
    std::vector<double> latencies;
    std::vector<uint16_t> chars = traffic(2000, 11);
    size_t next = 0;
    for (int i = 0; i < 40; ++i) {
        EdgeStream stream(EdgeTiming{}, monotonic_ns() + 5000000);
        stream.idle(20);
        // One datagram: its command byte up to the next one.
        do stream.character(chars[next++]);
        while (next < chars.size() && !(chars[next] & NINTH_BIT));
        int64_t stop_end = stream.now_ns();
        stream.idle(20);
        run.send(stream.edges(), 0, stream.edges().size());
        int64_t at = 0;
        if (!run.read_line(2000, &at)) fail("a datagram's line did not come");
        latencies.push_back((at - stop_end) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    run.stop();
    std::sort(latencies.begin(), latencies.end());
    row("quayscope, last stop bit to its line (40)",
        format("median %.2f ms, max %.2f ms", latencies[latencies.size() / 2], latencies.back()), "<= 5 ms");
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = atof(argv[++i]);
        else
            fail(std::string("usage: gpio_bench [--seconds N], not ") + argv[i]);
    }
    if (seconds < 1) fail("--seconds takes 1 or more");
    signal(SIGPIPE, SIG_IGN);
    // Each figure as it is measured: the loaded bus takes a minute.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("GPIO input (a fake chip fed in real time; build: %s)\n\n", QUAYSCOPE_BENCH_BUILD);
    printf("%-46s %-36s %s\n", "figure", "measured", "goal");
    measure_decoding();
    measure_latency();
    measure_loaded_bus(seconds);
    return 0;
}
