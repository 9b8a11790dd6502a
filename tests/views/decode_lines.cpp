// Reads datagrams as hex lines ("00 02 00 2C 01") on standard input and
// writes, one line each, their JSON object, or with --words their decoded
// line: so that scripts can hold the views to other parsers. --kinds lists
// the known kinds instead, "00 depth" a line.
#include <stdio.h>
#include <string.h>

#include "decoded_view.h"
#include "hex_datagram.h"
#include "json_view.h"

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--kinds") == 0) {
        for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i)
            printf("%02X %s\n", DATAGRAM_KINDS[i].command, DATAGRAM_KINDS[i].name);
        return 0;
    }
    const bool words = argc > 1 && strcmp(argv[1], "--words") == 0;
    char line[256];
    unsigned number = 0;
    while (fgets(line, sizeof line, stdin)) {
        ++number;
        Datagram datagram;
        if (!datagram_from_hex(line, datagram)) {
            fprintf(stderr, "decode_lines: line %u is not one datagram's hex: %s", number, line);
            return 1;
        }
        ViewText out;
        if (words)
            write_decoded_line(datagram, out);
        else
            write_json(datagram, false, out);
        puts(out.text);
    }
    return 0;
}
