// The marked-stream decoder on any bytes: taken whole or byte by byte it
// decodes the same, and marking its output again gives a stream that
// decodes to the same bytes without a bad marking.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "fuzz_check.h"
#include "inputs/marked_stream.h"

namespace {

struct Decoded {
    std::vector<DecodedByte> bytes;
    unsigned bad_markings = 0;
};

bool same(const std::vector<DecodedByte>& a, const std::vector<DecodedByte>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].byte != b[i].byte || a[i].parity_error != b[i].parity_error) return false;
    return true;
}

// As the reader of a live line takes it: whole units where it can, the
// rest byte by byte, in pieces of the given size.
Decoded decode(const uint8_t* data, size_t size, size_t piece) {
    MarkedStreamDecoder decoder;
    Decoded d;
    auto put = [&d](uint8_t byte, bool parity_error) { d.bytes.push_back({byte, parity_error}); };
    DecodedByte out[2];
    for (size_t start = 0; start < size; start += piece) {
        size_t length = size - start < piece ? size - start : piece;
        const uint8_t* p = data + start;
        for (size_t i = 0; i < length;) {
            i += decoder.take_whole_units(p + i, length - i, put);
            if (i == length) break;
            unsigned n = decoder.feed(p[i++], out);
            if (decoder.bad_marking()) ++d.bad_markings;
            for (unsigned k = 0; k < n; ++k) d.bytes.push_back(out[k]);
        }
    }
    unsigned n = decoder.finish(out);
    if (decoder.bad_marking()) ++d.bad_markings;
    for (unsigned k = 0; k < n; ++k) d.bytes.push_back(out[k]);
    return d;
}

std::vector<uint8_t> mark(const std::vector<DecodedByte>& bytes) {
    std::vector<uint8_t> out;
    for (const DecodedByte& b : bytes) {
        if (b.parity_error) {
            out.insert(out.end(), {0xFF, 0x00});
        } else if (b.byte == 0xFF) {
            out.push_back(0xFF);
        }
        out.push_back(b.byte);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest is cut into reads.
    size_t piece = 1 + data[0] % 17;
    Decoded whole = decode(data + 1, size - 1, size);
    Decoded cut = decode(data + 1, size - 1, piece);
    FUZZ_CHECK(same(whole.bytes, cut.bytes));
    FUZZ_CHECK(whole.bad_markings == cut.bad_markings);
    FUZZ_CHECK(whole.bytes.size() <= size - 1);

    std::vector<uint8_t> again = mark(whole.bytes);
    Decoded redecoded = decode(again.data(), again.size(), again.size() + 1);
    FUZZ_CHECK(redecoded.bad_markings == 0);
    FUZZ_CHECK(same(redecoded.bytes, whole.bytes));
    return 0;
}
