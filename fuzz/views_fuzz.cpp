// Every datagram decoder and view on any bytes: the decoding never reads
// past the datagram (garbage beyond its length changes nothing), gives a
// kind's fields or a reason, and every view writes what check_views
// demands; the NMEA sentences, made with the memory of the datagrams
// before, all carry their right checksums.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "datagram_kinds.h"
#include "decoded_view.h"
#include "fuzz_check.h"
#include "view_checks.h"
#include "view_lines.h"

namespace {

bool same_decoding(const Decoding& a, const Decoding& b) {
    ViewText x, y;
    clear(x);
    clear(y);
    write_meaning(a, x);
    write_meaning(b, y);
    return a.kind == b.kind && strcmp(a.error, b.error) == 0 && a.field_count == b.field_count &&
           strcmp(x.text, y.text) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NmeaMemory memory;
    // Datagram after datagram, each as long as its attribute byte says,
    // each a millisecond to a few seconds after the one before.
    int64_t time_us = 1700000000000000;
    size_t at = 0;
    while (at + 3 <= size) {
        Datagram d{};
        d.length = static_cast<uint8_t>(datagram_length(data[at + 2]));
        if (at + 1 + d.length > size) break;
        time_us += 1000 * (1 + data[at]) * (1 + data[at] % 8);
        d.time_us = time_us;
        memcpy(d.bytes, data + at + 1, d.length);
        at += 1 + d.length;

        Decoding decoded, with_garbage;
        decode_datagram(d, decoded);
        Datagram other = d;
        for (unsigned i = d.length; i < DATAGRAM_MAX_LENGTH; ++i)
            other.bytes[i] = static_cast<uint8_t>(~d.bytes[i] + i);
        decode_datagram(other, with_garbage);
        FUZZ_CHECK(same_decoding(decoded, with_garbage));
        if (decoded.kind != nullptr && decoded.error[0] == '\0') FUZZ_CHECK(decoded.field_count > 0);
        if (decoded.kind != nullptr && decoded.kind->length != d.length) FUZZ_CHECK(decoded.error[0] != '\0');

        check_views(d);
        for (bool timestamps : {false, true}) {
            std::string sentences;
            append_view_line(sentences, {ViewKind::nmea, timestamps}, d, &memory);
            check_sentences(sentences);
        }
    }
    return 0;
}
