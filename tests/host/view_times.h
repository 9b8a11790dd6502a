// The times a --timestamps run writes, read back from its output by the
// form each view gives them, and the clock they are held to.
#pragma once

#include <stdint.h>
#include <time.h>

#include <regex>
#include <string>
#include <vector>

inline int64_t wall_clock_us() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// How a view writes a datagram's time: the pattern of one line with its
// time in the first group, and how many microseconds one unit of it is.
struct TimeForm {
    const char* pattern;
    int64_t unit_us;
};

// "(1734531234.567890) " after the line break: the hex and decoded views.
constexpr TimeForm SECONDS_PREFIX{R"(\((\d+)\.(\d{6})\) [0-9A-F]{2} )", 0};
// A tag block "\c:1734531234567*hh\" before each sentence.
constexpr TimeForm TAG_BLOCK{R"(\\c:(\d+)\*[0-9A-F]{2}\\\$)", 1000};
// JSON Lines: "time":1734531234.567890 first.
constexpr TimeForm JSON_TIME{R"(\{"time":(\d+)\.(\d{6}),)", 0};

// Every time in text, in microseconds, one for each line the form matches.
// unit_us 0: seconds and six digits of microseconds in two groups.
inline std::vector<int64_t> times_in(const std::string& text, const TimeForm& form) {
    std::vector<int64_t> times;
    const std::regex pattern(form.pattern);
    for (auto m = std::sregex_iterator(text.begin(), text.end(), pattern); m != std::sregex_iterator(); ++m) {
        if (form.unit_us == 0)
            times.push_back(std::stoll((*m)[1]) * 1000000 + std::stoll((*m)[2]));
        else
            times.push_back(std::stoll((*m)[1]) * form.unit_us);
    }
    return times;
}

// How often part occurs in text.
inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}
