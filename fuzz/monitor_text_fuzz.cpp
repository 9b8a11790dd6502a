// The reader of the monitor's text on any bytes (a saved file, edited or
// damaged): every datagram it takes is whole, as long as its attribute
// byte says, and shows in every view as that datagram. A reader that
// takes whole datagram lines in one step, their line breaks with them or
// not, takes the same ones as one fed byte by byte.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "monitor_text.h"
#include "view_checks.h"

namespace {

void check_event(const MonitorTextReader& reader, TextEvent e, unsigned long* last_line) {
    FUZZ_CHECK(reader.line_number() >= *last_line);
    *last_line = reader.line_number();
    if (e == TextEvent::datagram) {
        const Datagram& d = reader.datagram();
        FUZZ_CHECK(d.length >= 3 && d.length <= DATAGRAM_MAX_LENGTH);
        check_views(d);
    } else if (e == TextEvent::bad_line) {
        FUZZ_CHECK(reader.problem()[0] != '\0');
    }
}

bool same_datagram(const Datagram& a, const Datagram& b) {
    return a.length == b.length && a.time_us == b.time_us && memcmp(a.bytes, b.bytes, a.length) == 0;
}

// Byte by byte, and whole where it can (with the line break before it,
// or without), side by side: event for event.
void check_whole_lines(const uint8_t* data, size_t size, bool eager, bool with_line_break) {
    MonitorTextReader bytewise(eager), whole(eager);
    size_t i = 0;
    while (i < size) {
        size_t taken = with_line_break ? whole.take_datagram_line(data + i, size - i)
                                       : whole.take_datagram_text(data + i, size - i);
        if (taken == 0) {
            FUZZ_CHECK(whole.feed(data[i]) == bytewise.feed(data[i]));
            ++i;
            continue;
        }
        TextEvent last = TextEvent::none;
        for (size_t k = 0; k < taken; ++k) {
            TextEvent e = bytewise.feed(data[i + k]);
            FUZZ_CHECK(e == TextEvent::none || k + 1 == taken);
            last = e;
        }
        // Saved text: the line's end, fed next, completes it.
        if (!eager) last = bytewise.feed(data[i + taken]);
        FUZZ_CHECK(last == TextEvent::datagram);
        FUZZ_CHECK(same_datagram(whole.datagram(), bytewise.datagram()));
        FUZZ_CHECK(whole.line_number() == bytewise.line_number());
        i += taken;
        if (!eager) FUZZ_CHECK(whole.feed(data[i++]) == TextEvent::none);
    }
    FUZZ_CHECK(whole.finish() == bytewise.finish());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool eager : {false, true}) {
        MonitorTextReader reader(eager);
        unsigned long last_line = 1;
        for (size_t i = 0; i < size; ++i) check_event(reader, reader.feed(data[i]), &last_line);
        check_event(reader, reader.finish(), &last_line);
    }
    for (bool eager : {false, true})
        for (bool with_line_break : {false, true}) check_whole_lines(data, size, eager, with_line_break);
    return 0;
}
