// The times a --timestamps run writes, read back from its output by the
// form each view gives them, and the clock they are held to.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

inline int64_t wall_clock_us() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// How a view writes a datagram's time: what comes before it, whether it
// is seconds with six digits of microseconds or a count of unit_us, and
// what comes after it.
struct TimeForm {
    const char* before;
    bool seconds_and_micros;
    int64_t unit_us;
    const char* after;
};

// "(1734531234.567890) " at the start of a line: the hex and decoded views.
constexpr TimeForm SECONDS_PREFIX{"\r\n(", true, 1, ") "};
// A tag block "\c:1734531234567*hh\" before each sentence.
constexpr TimeForm TAG_BLOCK{"\\c:", false, 1000, "*"};
// JSON Lines: "time":1734531234.567890 first.
constexpr TimeForm JSON_TIME{"{\"time\":", true, 1, ","};

// The number of digits at text[at], its value in *value.
inline size_t digits_at(const std::string& text, size_t at, int64_t* value) {
    size_t n = 0;
    *value = 0;
    while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9' && n < 18)
        *value = *value * 10 + (text[at + n++] - '0');
    return n;
}

// Every time in text written in that form, in microseconds, in order; a
// malformed one is left out (and so fails a test that counts them).
inline std::vector<int64_t> times_in(const std::string& text, const TimeForm& form) {
    std::vector<int64_t> times;
    const std::string before = form.before, after = form.after;
    for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        size_t p = at + before.size();
        int64_t whole = 0, micros = 0;
        size_t n = digits_at(text, p, &whole);
        if (n == 0) continue;
        p += n;
        if (form.seconds_and_micros) {
            if (p >= text.size() || text[p] != '.' || digits_at(text, p + 1, &micros) != 6) continue;
            p += 7;
        }
        if (text.compare(p, after.size(), after) != 0) continue;
        times.push_back(form.seconds_and_micros ? whole * 1000000 + micros : whole * form.unit_us);
    }
    return times;
}

// How often part occurs in text.
inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}
