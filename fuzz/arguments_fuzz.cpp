// The command line parser on any arguments: it ends in exactly one
// request, a usage error always says why, and what it lets run is a
// combination the program can carry out.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "fuzz_check.h"
#include "outputs/udp_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Arguments are separated by NUL bytes, as they are in memory.
    std::vector<std::string> words(1, "quayscope");
    std::string word;
    for (size_t i = 0; i < size && words.size() < 32; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    Arguments a = parse_arguments(static_cast<int>(words.size()), argv.data());
    if (a.request == Request::usage_error) {
        FUZZ_CHECK(!a.problem.empty());
        return 0;
    }
    FUZZ_CHECK(a.problem.empty());
    if (a.request != Request::run) return 0;
    if (a.text_path != nullptr) FUZZ_CHECK(a.device == nullptr && a.record_path == nullptr);
    if (a.record_path != nullptr) FUZZ_CHECK(a.record_path[0] != '\0');
    if (a.udp_target != nullptr) {
        std::string host, port, reason;
        FUZZ_CHECK(split_udp_target(a.udp_target, &host, &port, &reason));
    }
    if (!a.view_given) FUZZ_CHECK(a.view.kind == ViewKind::hex);
    return 0;
}
