#include "fake_gpio.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "fake_gpio_protocol.h"

namespace {

// A write of at most PIPE_BUF bytes reaches the reader whole: the program
// never sees half an event.
constexpr size_t EVENTS_PER_WRITE = 4096 / sizeof(gpio_v2_line_event);

// ASSERT_TRUE returns from this function only: the failure is recorded, but the caller runs on.
void put_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    ASSERT_TRUE(f.good()) << path;
}

// A file that doesn't exist reads as empty text, which the callers take as "not yet".
std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int64_t clock_ns(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void write_events(int fd, const gpio_v2_line_event* events, size_t count) {
    const size_t length = count * sizeof events[0];
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        // A program that stopped reading leaves the FIFO full: fail, not hang.
        ASSERT_EQ(poll(&p, 1, RUN_TIMEOUT_MS), 1) << "the program does not read the line's events";
        ssize_t n = write(fd, events, length);
        // A FIFO can poll as writable and still lack room for the whole block. Nothing has been
        // written then, so the same block is tried again.
        if (n < 0 && errno == EAGAIN) continue;
        ASSERT_EQ(n, static_cast<ssize_t>(length));
        return;
    }
}

}  // namespace

int64_t realtime_ns() { return clock_ns(CLOCK_REALTIME); }
int64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }

FakeGpio::FakeGpio() {
    std::string events = files_.file(FAKE_GPIO_EVENTS_FILE);
    EXPECT_EQ(mkfifo(events.c_str(), 0600), 0);
    // Held open read and write: what the test writes waits there for the
    // program, and the test never blocks on opening it.
    events_fd_ = open(events.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(events_fd_, 0);
    set_clock_ahead(0);
}

FakeGpio::~FakeGpio() {
    if (events_fd_ >= 0) close(events_fd_);
}

void FakeGpio::add_chip(const std::string& name, const std::string& description) {
    put_text(files_.file(name), description);
}

// Only the file's presence counts, so it stays empty.
void FakeGpio::deny(const std::string& chip) { put_text(files_.file(chip + FAKE_GPIO_DENIED_SUFFIX), ""); }

void FakeGpio::set_level(bool high) { put_text(files_.file(FAKE_GPIO_LEVEL_FILE), high ? "1\n" : "0\n"); }

void FakeGpio::set_clock_ahead(int64_t ns) {
    std::string path = files_.file(FAKE_GPIO_CLOCK_AHEAD_FILE);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, &ns, sizeof ns, 0), static_cast<ssize_t>(sizeof ns));
    close(fd);
}

std::vector<std::string> FakeGpio::environment() const {
    return {
        std::string("LD_PRELOAD=") + FAKE_GPIO_PRELOAD,
        std::string(FAKE_GPIO_FOLDER_VARIABLE) + "=" + files_.file(""),
    };
}

SessionSetup FakeGpio::session_setup() const {
    SessionSetup setup;
    setup.environment = environment();
    return setup;
}

bool FakeGpio::wait_for_request(int timeout_ms) const {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        // The file is created empty and then filled, so only its full size shows that the request
        // is there.
        if (file_text(files_.file(FAKE_GPIO_REQUEST_FILE)).size() == sizeof(gpio_v2_line_request))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

gpio_v2_line_request FakeGpio::request() const {
    gpio_v2_line_request r{};
    std::string bytes = file_text(files_.file(FAKE_GPIO_REQUEST_FILE));
    // Without a complete request the result stays all zero.
    if (bytes.size() == sizeof r) memcpy(&r, bytes.data(), sizeof r);
    return r;
}

bool FakeGpio::released() const { return file_text(files_.file(FAKE_GPIO_RELEASED_FILE)) == "released\n"; }

void FakeGpio::send(const std::vector<LineEdge>& edges, uint32_t skipped) {
    // With the last number at 5 and skipped at 3, the next event gets 9, a gap of three.
    seqno_ += skipped;
    std::vector<gpio_v2_line_event> events;
    for (const LineEdge& e : edges) {
        gpio_v2_line_event event{};
        event.timestamp_ns = static_cast<uint64_t>(e.time_ns);
        event.id = e.high ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
        event.seqno = event.line_seqno = ++seqno_;
        events.push_back(event);
    }
    // An event takes 48 bytes, so 85 fit in one write, and 100 edges go out as 85 and then 15.
    for (size_t i = 0; i < events.size(); i += EVENTS_PER_WRITE)
        write_events(events_fd_, events.data() + i, std::min(EVENTS_PER_WRITE, events.size() - i));
}
