// The reader of the monitor's text on any bytes (a saved file, edited or
// damaged): every datagram it takes is whole, as long as its attribute
// byte says, and shows in every view as that datagram.
#include <stddef.h>
#include <stdint.h>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool eager : {false, true}) {
        MonitorTextReader reader(eager);
        unsigned long last_line = 1;
        for (size_t i = 0; i < size; ++i) check_event(reader, reader.feed(data[i]), &last_line);
        check_event(reader, reader.finish(), &last_line);
    }
    return 0;
}
