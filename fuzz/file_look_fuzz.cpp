// What a file looks like, from any first bytes: a capture only where a
// marking is, a text form only where the bytes before the end-of-file
// byte are text, and every look has its description.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "inputs/file_look.h"

namespace {

bool has_marking(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && (data[i + 1] == 0x00 || data[i + 1] == 0xFF)) return true;
    return false;
}

bool text_before_end_of_file(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i)
        if (data[i] == 0xFF || data[i] == 0x7F || (data[i] < 0x20 && !strchr("\r\n\t", data[i]))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileLook look = look_of_file_start(data, size);
    FUZZ_CHECK(file_look_description(look) != nullptr);
    if (look == FileLook::capture) FUZZ_CHECK(has_marking(data, size));
    if (look != FileLook::capture && look != FileLook::unknown) FUZZ_CHECK(text_before_end_of_file(data, size));
    return 0;
}
