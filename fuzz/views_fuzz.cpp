// Every datagram decoder and view on any bytes: the decoding never reads
// past the datagram (garbage beyond its length changes nothing), gives a
// kind's fields or a reason, and every view writes what check_views
// demands; the NMEA sentences, made with the memory of the datagrams
// before, all carry their right checksums. The table of --watch and
// --stats, fed the same datagrams, adds up, orders its intervals, keeps
// its rows to the width and writes a summary that is JSON.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "bus_stats.h"
#include "bus_table.h"
#include "datagram_kinds.h"
#include "decoded_view.h"
#include "fuzz_check.h"
#include "view_checks.h"
#include "view_lines.h"
#include "watch_text.h"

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

size_t characters_of(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

void check_table(const BusTable& table, int64_t now_us, unsigned width) {
    uint64_t datagrams = 0, characters = 0;
    for (unsigned c = 0; c < 256; ++c) {
        const KindRow* row = table.row(static_cast<uint8_t>(c));
        if (row == nullptr) continue;
        datagrams += row->count;
        characters += row->characters;
        if (row->intervals > 0) {
            int64_t mean = BusTable::mean_interval_us(*row);
            FUZZ_CHECK(row->least_interval_us <= mean && mean <= row->greatest_interval_us);
        }
        std::string line;
        append_watch_row(line, *row, now_us, width % 2 == 0, watch_bytes_width(table), width);
        FUZZ_CHECK(characters_of(line) <= width && line.find('\n') == std::string::npos);
    }
    FUZZ_CHECK(datagrams == table.datagrams() && characters == table.characters());
    FUZZ_CHECK(table.busiest_second().characters >= table.last_second().characters);
    std::string json;
    append_stats_json(json, table, 0);
    FUZZ_CHECK(!json.empty() && json.back() == '\n');
    json.pop_back();
    FUZZ_CHECK(check_json_object(json).ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NmeaMemory memory;
    BusTable table;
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
        // A zero first byte: a datagram whose time is not known.
        table.take(d, data[at - 1 - d.length] == 0 ? 0 : time_us);
        for (bool timestamps : {false, true}) {
            std::string sentences;
            append_view_line(sentences, {ViewKind::nmea, timestamps}, d, &memory);
            check_sentences(sentences);
        }
    }
    check_table(table, time_us + 1000, 20 + (size % 200));
    return 0;
}
