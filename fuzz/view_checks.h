// What every view must write for any datagram: sentences whose checksums
// hold, JSON that parses, and lines that read back as the same datagram.
#pragma once

#include <string>

#include "datagram.h"
#include "fuzz_check.h"
#include "json_check.h"  // the tests' strict JSON reader
#include "monitor_text.h"
#include "nmea_sentence.h"
#include "view_lines.h"

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each CR LF ended sentence: "$...*hh" or "\c:...*hh\$...*hh".
inline void check_sentences(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find("\r\n", begin);
        FUZZ_CHECK(end != std::string::npos);
        std::string s = text.substr(begin, end - begin);
        begin = end + 2;
        size_t dollar = s.find('$');
        FUZZ_CHECK(dollar != std::string::npos);
        if (dollar > 0) {
            FUZZ_CHECK(s[0] == '\\' && s[dollar - 1] == '\\' && dollar >= 5);
            std::string tag = s.substr(1, dollar - 2);
            size_t star = tag.rfind('*');
            FUZZ_CHECK(star != std::string::npos && star + 3 == tag.size());
            int sum = hex_digit(tag[star + 1]) << 4 | hex_digit(tag[star + 2]);
            FUZZ_CHECK(sum == nmea_checksum(tag.data(), star));
        }
        std::string body = s.substr(dollar + 1);
        size_t star = body.rfind('*');
        FUZZ_CHECK(star != std::string::npos && star + 3 == body.size());
        FUZZ_CHECK(hex_digit(body[star + 1]) >= 0 && hex_digit(body[star + 2]) >= 0);
        int sum = hex_digit(body[star + 1]) << 4 | hex_digit(body[star + 2]);
        FUZZ_CHECK(sum == nmea_checksum(body.data(), star));
        FUZZ_CHECK(body.find_first_of("$*\r\n", 0) == star);
    }
}

// The datagram in every view.
inline void check_views(const Datagram& d) {
    FUZZ_CHECK(d.length == datagram_length(d.bytes[1]));
    for (bool timestamps : {false, true}) {
        std::string hex;
        append_view_line(hex, {ViewKind::hex, timestamps}, d);
        // Read back, the hex line is the datagram again.
        MonitorTextReader reader(false);
        TextEvent last = TextEvent::none;
        for (char c : hex)
            if (TextEvent e = reader.feed(static_cast<uint8_t>(c)); e != TextEvent::none) last = e;
        if (TextEvent e = reader.finish(); e != TextEvent::none) last = e;
        FUZZ_CHECK(last == TextEvent::datagram);
        FUZZ_CHECK(reader.datagram().length == d.length);
        for (unsigned i = 0; i < d.length; ++i) FUZZ_CHECK(reader.datagram().bytes[i] == d.bytes[i]);

        std::string stalk;
        append_view_line(stalk, {ViewKind::stalk, timestamps}, d);
        check_sentences(stalk);

        std::string json;
        append_view_line(json, {ViewKind::json, timestamps}, d);
        FUZZ_CHECK(!json.empty() && json.back() == '\n');
        json.pop_back();
        FUZZ_CHECK(json.find('\n') == std::string::npos);
        FUZZ_CHECK(check_json_object(json).ok);

        std::string decoded;
        append_view_line(decoded, {ViewKind::decode, timestamps}, d);
        // The hex line as the monitor shows it, the space after its last
        // byte part of the words' column.
        FUZZ_CHECK(decoded.compare(0, hex.size() - 1, hex, 0, hex.size() - 1) == 0);
        FUZZ_CHECK(decoded.find_first_of("\r\n", 2) == std::string::npos);
    }
}
