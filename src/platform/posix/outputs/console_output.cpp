// Standard output, held in a buffer and written in large pieces. No CR is
// added before an LF: the monitor's texts carry their own CR LF.
#include "console_output.h"

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "output_worker.h"
#include "platform.h"
#include "system/clock.h"
#include "system/signals.h"
#include "view_output.h"

namespace {

constexpr size_t OUTPUT_BUFFER_SIZE = 16384;
// A view's text of the held bytes is longer than they are.
constexpr size_t SHOWN_BUFFER_SIZE = 65536;
static_assert(SHOWN_BUFFER_SIZE >= OUTPUT_ROOM_MAX, "room for any piece a writer asks for");

char shown[SHOWN_BUFFER_SIZE];

// While a capture replays, full buffers of the monitor's bytes are copied
// into a hand-over, each with the time of the read before it was written
// out, and every fourth one hands it to the worker, which views it beside
// the monitor's loop while the loop fills the other. A larger buffer
// would cost the hex view, which writes it out as it is: 16 KiB stay in
// the first level cache. Fewer, larger hand-overs cost the other views
// less waiting for each other.
constexpr size_t BUFFERS_HANDED = 4;
struct HandOver {
    unsigned char bytes[BUFFERS_HANDED][OUTPUT_BUFFER_SIZE];
    int64_t times_us[BUFFERS_HANDED];
    size_t count;
};
HandOver hand_overs[2];
HandOver* gathering = &hand_overs[0];

// The loop writes the length held at every byte, the worker the place of
// its next line at every line: each has a cache line of its own, or the
// two processors would take the line from each other at once.
constexpr size_t CACHE_LINE = 64;
struct alignas(CACHE_LINE) Held {
    unsigned char bytes[OUTPUT_BUFFER_SIZE];
    size_t length;
};
Held held_place{{}, 0};
unsigned char (&held)[OUTPUT_BUFFER_SIZE] = held_place.bytes;
size_t& held_length = held_place.length;
// Set by whichever thread writes; the main thread acts on it.
std::atomic<int> output_error{0};
std::atomic<bool> reader_went{false};
// The last byte that reached standard output; 0 before the first.
uint8_t last_written = 0;
// The monitor's text goes through the view when it is written out, so
// that the hex view's bytes cost nothing more than they always did.
bool through_view = false;
// The first buffer, with the banner, is viewed by the main thread (see
// gather_held).
bool first_viewed = false;

void (*reader_gone)() = nullptr;

// A standard output shared with a non-blocking terminal or pipe may answer
// EAGAIN: wait until it takes more.
bool wait_until_writable() {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR) return false;
    return true;
}

void write_all(const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length && output_error == 0) {
        ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            last_written = bytes[done - 1];
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EPIPE) {
            // The worker only notes it: ending the run is the main thread's.
            if (!on_output_worker()) reader_gone();
            reader_went = true;
            output_error = EPIPE;
        } else if (n < 0 && errno == EAGAIN) {
            if (!wait_until_writable()) output_error = errno;
        } else {
            output_error = n < 0 ? errno : EIO;
        }
    }
    if (output_error != 0 && !on_output_worker()) request_attention();
}

void write_shown(OutputBuffer& out) {
    write_all(reinterpret_cast<const uint8_t*>(shown), static_cast<size_t>(out.next - shown));
    out.next = shown;
}

struct alignas(CACHE_LINE) ShownPlace {
    OutputBuffer out;
};
ShownPlace shown_place{
    {shown, shown + SHOWN_BUFFER_SIZE, [](OutputBuffer& out, size_t) { write_shown(out); }}};
OutputBuffer& shown_output = shown_place.out;

void view_bytes(const uint8_t* bytes, size_t length, int64_t time_us) {
    view_monitor_output(bytes, length, time_us, shown_output);
}

void view_hand_over(const HandOver& h) {
    for (size_t i = 0; i < h.count; ++i) view_bytes(h.bytes[i], OUTPUT_BUFFER_SIZE, h.times_us[i]);
}

void view_handed(const OutputWork& work) { view_hand_over(*static_cast<const HandOver*>(work.piece)); }

// What the worker met is acted on by the main thread.
void take_worker_news() {
    if (reader_went) reader_gone();
    if (output_error != 0) request_attention();
}

// What was handed to the worker is done.
void settle() {
    wait_for_output_worker();
    take_worker_news();
}

// A full buffer of a replay goes into the hand-over, where there is a
// worker to take it. The first, with the banner, is viewed here: a banner
// on standard error then leaves at the same point among the run's messages
// as on one thread, whenever the worker gets to it.
bool gather_held() {
    if (held_length != OUTPUT_BUFFER_SIZE || !first_viewed || !views_keep_to_standard_output() ||
        !output_worker_ready(view_handed))
        return false;
    memcpy(gathering->bytes[gathering->count], held, held_length);
    gathering->times_us[gathering->count++] = line_read_time_us();
    if (gathering->count == BUFFERS_HANDED) {
        // The worker is done with the other one once it takes this one.
        hand_to_output_worker({gathering});
        take_worker_news();
        gathering = gathering == &hand_overs[0] ? &hand_overs[1] : &hand_overs[0];
        gathering->count = 0;
    }
    return true;
}

// What was gathered and not yet handed over, viewed here.
void view_gathered() {
    view_hand_over(*gathering);
    gathering->count = 0;
}

void view_held_here() {
    settle();
    view_gathered();
    view_bytes(held, held_length, line_read_time_us());
    if (held_length > 0) first_viewed = true;
}

void write_held() {
    if (through_view) {
        if (!gather_held()) view_held_here();
    } else {
        // What was put in place before these bytes goes first.
        if (shown_output.next != shown) write_shown(shown_output);
        write_all(held, held_length);
    }
    held_length = 0;
}

// Everything held is through the view when it returns.
void write_all_held() {
    if (through_view) {
        view_held_here();
        held_length = 0;
    } else if (held_length > 0) {
        write_held();
    }
}

// After a failed write the held bytes are dropped at each flush: the run
// ends at its next idle pass, which looks at console_output_error().
void hold(uint8_t byte) {
    if (held_length == OUTPUT_BUFFER_SIZE) write_held();
    held[held_length++] = byte;
}

}  // namespace

void show_monitor_output_through_view(bool on) { through_view = on; }

void end_at_broken_pipe_with(void (*end)()) { reader_gone = end; }

OutputBuffer& output_buffer() {
    // The monitor's bytes held so far come first, in whichever view.
    write_all_held();
    return shown_output;
}

void hold_output(const char* text, size_t length) { put_text(output_buffer(), text, length); }

void write_output_now(const std::string& text) {
    flush_console_output();
    write_all(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Out of line: inlined into the replay's loop, which calls it only before
// a wait, it would take a register of the path of every byte.
[[gnu::noinline]] bool flush_console_output() {
    write_all_held();
    if (shown_output.next != shown) write_shown(shown_output);
    return output_error == 0;
}

void settle_console_output() { settle(); }

void discard_console_output() {
    wait_for_output_worker();
    gathering->count = 0;
    held_length = 0;
    shown_output.next = shown;
}

void end_terminal_line() {
    flush_console_output();
    if (output_error != 0 || last_written == 0 || last_written == '\n' || !isatty(STDOUT_FILENO)) return;
    static const uint8_t LINE_BREAK[] = {'\r', '\n'};
    write_all(LINE_BREAK, sizeof LINE_BREAK);
}

int console_output_error() { return output_error; }

void console_write_text(const char* text) {
    for (; *text != '\0'; ++text) hold(static_cast<uint8_t>(*text));
}

void stdout_put_byte(uint8_t byte) { hold(byte); }

int output_reader_watch_fd() {
    static const int fd = [] {
        struct stat s;
        if (fstat(STDOUT_FILENO, &s) != 0) return -1;
        return S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode) ? STDOUT_FILENO : -1;
    }();
    return fd;
}
