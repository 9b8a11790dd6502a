// The keystroke decoder on any bytes a terminal might send: a keystroke
// never takes more bytes than there are, a decision once made stands as
// more bytes arrive, and at the longest sequence it always decides.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_check.h"
#include "terminal/keystroke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_KEYSTROKE_LENGTH) size = MAX_KEYSTROKE_LENGTH;
    size_t decided = 0;
    for (size_t count = 1; count <= size; ++count) {
        size_t length = keystroke_length(data, count);
        FUZZ_CHECK(length <= count);
        if (decided != 0) FUZZ_CHECK(length == decided);
        if (length != 0 && decided == 0) decided = length;
        if (count == MAX_KEYSTROKE_LENGTH) FUZZ_CHECK(length != 0);
    }
    return 0;
}
