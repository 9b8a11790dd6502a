/*
 * Draws a table of datagram kinds full-screen with ncurses, at a limited frame rate.
 * open_watch_screen starts the terminal, update_watch_screen draws when a frame is due or the size
 * changed, and watch_screen_wait_us tells how long that is off. Each frame flushes the held
 * output, advances the table and then builds its lines one by one in the shared text buffer. Once
 * close_watch_screen has put the terminal back, further updates and closes do nothing.
 */
#include "watch_screen.h"

#include <langinfo.h>
#include <locale.h>
#include <ncurses.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "console_output.h"
#include "monitor_state.h"
#include "system/clock.h"
#include "system/messages.h"
#include "system/signals.h"
#include "view_output.h"
#include "watch_text.h"

namespace {

constexpr int64_t FRAME_US = 100000;  // ten frames a second at most
constexpr int HEAD_ROWS = 2;          // the head line and the columns' names

SCREEN* curses_screen = nullptr;
bool show_times = false;
bool times_known = true;
bool utf8 = true;
int64_t started_us = 0;
// Monotonic time, while started_us is wall-clock time: the two must not be compared.
int64_t next_frame_us = 0;
std::string source;
std::string text;

// A terminal resized while running: ncurses is told its new size.
void follow_resize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    // The next refresh repaints everything, since a resize may have changed what the terminal
    // shows.
    clearok(stdscr, TRUE);
}

void draw_head(const BusTable& table, int64_t now_us) {
    WatchHead head{source.c_str(),
                   times_known,
                   now_us - started_us,
                   monitor_state.collision_count,
                   monitor_state.overrun_count,
                   monitor_state.ring_overflow_count};
    text.clear();
    append_watch_head(text, table, head);
    attron(A_REVERSE);
    mvaddnstr(0, 0, text.c_str(), COLS);
    // addch goes on from where mvaddnstr left the cursor, so the reversed bar reaches the right
    // edge.
    for (int x = static_cast<int>(text.size()); x < COLS; ++x) addch(' ');
    attroff(A_REVERSE);
    text.clear();
    append_watch_columns(text, show_times, watch_bytes_width(table));
    attron(A_BOLD);
    mvaddnstr(1, 0, text.c_str(), COLS);
    attroff(A_BOLD);
}

// A terminal that is not UTF-8 gets the meanings' degree signs as "deg".
void make_ascii(std::string& line) {
    // Each sign grows from two bytes to four, so a line that fitted may have become too long and
    // is cut to the width again.
    for (size_t at; (at = line.find("\xC2\xB0")) != std::string::npos;) line.replace(at, 2, " deg");
    if (line.size() > static_cast<size_t>(COLS)) line.resize(static_cast<size_t>(COLS));
}

// The two hex digits of each changed byte stand out.
void mark_changed_bytes(int y, const KindRow& row, int64_t now_us) {
    int column = static_cast<int>(watch_bytes_column(show_times));
    for (unsigned i = 0; i < row.last.length; ++i) {
        // A byte takes three columns, two of them its digits: with column 20, byte 2 is marked at
        // 26 and 27.
        int x = column + static_cast<int>(i) * 3;
        // On 80 columns a byte at 78 is still marked; at 79 its second digit would lie past the
        // edge.
        if (x + 2 > COLS) return;
        if (BusTable::byte_changed(row, i, now_us)) mvchgat(y, x, 2, A_REVERSE, 0, nullptr);
    }
}

void draw_rows(const BusTable& table, int64_t now_us) {
    int y = HEAD_ROWS;
    unsigned bytes_width = watch_bytes_width(table);
    unsigned hidden = 0;
    for (unsigned c = 0; c < 256; ++c) {
        const KindRow* row = table.row(static_cast<uint8_t>(c));
        if (row == nullptr) continue;
        if (y >= LINES) {
            ++hidden;
            continue;
        }
        text.clear();
        append_watch_row(text, *row, now_us, show_times, bytes_width, static_cast<unsigned>(COLS));
        if (!utf8) make_ascii(text);
        bool quiet = BusTable::quiet(*row, now_us);
        if (quiet) attron(A_DIM);
        mvaddstr(y, 0, text.c_str());
        if (quiet) attroff(A_DIM);
        // mvchgat changes the attributes of text already on the screen, so this comes after the
        // row is drawn. A quiet row stays dim throughout.
        if (!quiet) mark_changed_bytes(y, *row, now_us);
        ++y;
    }
    if (hidden > 0 && LINES > HEAD_ROWS) {
        char more[64];
        snprintf(more, sizeof more, "... %u more kinds: a taller window shows them", hidden);
        attron(A_REVERSE);
        mvaddnstr(LINES - 1, 0, more, COLS);
        clrtoeol();
        attroff(A_REVERSE);
    }
}

void draw_frame() {
    // What the monitor has written reaches the table first.
    flush_console_output();
    int64_t now = unix_time_us();
    BusTable& table = watch_table();
    table.advance(now);
    erase();
    draw_head(table, now);
    draw_rows(table, now);
    // ncurses compares with what the terminal shows and sends only the difference.
    refresh();
}

}  // namespace

bool open_watch_screen(const WatchSettings& settings, std::string* reason) {
    // Must come before nl_langinfo and newterm: without it the program stays in the "C" locale,
    // whatever the terminal's character set.
    setlocale(LC_CTYPE, "");
    utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char* term = getenv("TERM");
    // ncurses takes the signals whose handlers are the default ones; the
    // resize is ours (a flag), and a stop stays what it is in every view.
    catch_resize_signal();
    struct sigaction stop_action {};
    // newterm may install its own SIGTSTP handler, so the action in force before is put back, even
    // when newterm fails.
    sigaction(SIGTSTP, nullptr, &stop_action);
    curses_screen = newterm(nullptr, stdout, stdin);
    sigaction(SIGTSTP, &stop_action, nullptr);
    if (curses_screen == nullptr) {
        *reason = std::string("--watch cannot drive the terminal type '") + (term ? term : "") +
                  "': set TERM to the terminal's type (e.g. xterm-256color)";
        return false;
    }
    set_term(curses_screen);
    hold_messages(true);
    curs_set(0);
    // The cursor is hidden, so ncurses may leave it wherever its last change ended.
    leaveok(stdscr, TRUE);
    show_times = settings.with_time;
    source = settings.source;
    times_known = settings.times_known;
    started_us = unix_time_us();
    // Zero makes the first update draw at once.
    next_frame_us = 0;
    return true;
}

bool watch_screen_open() { return curses_screen != nullptr; }

void update_watch_screen() {
    if (curses_screen == nullptr) return;
    bool resized = take_resize();
    if (resized) follow_resize();
    int64_t now = monotonic_us();
    // A resize does not wait for the frame clock. Otherwise, after a frame at 1000000 a call at
    // 1050000 draws nothing, and one at 1100000 does.
    if (!resized && now < next_frame_us) return;
    // Counted from now and not from the time that was due, so a late frame is not followed by a
    // burst of them.
    next_frame_us = now + FRAME_US;
    draw_frame();
}

long watch_screen_wait_us() {
    // -1 stands for no screen, and so no frame to wake up for; 0 means that a frame is due
    // already.
    if (curses_screen == nullptr) return -1;
    int64_t left = next_frame_us - monotonic_us();
    return left <= 0 ? 0 : static_cast<long>(left);
}

void close_watch_screen() {
    if (curses_screen == nullptr) return;
    // endwin restores the terminal before delscreen frees the screen, and messages are let go only
    // after both.
    endwin();
    delscreen(curses_screen);
    curses_screen = nullptr;
    hold_messages(false);
}
