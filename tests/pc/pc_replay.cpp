// pc_replay [--pass-stats] QUAYSCOP.COM CAPTURE
//
// Runs the .COM in the emulated PC with the capture's bytes delivered as a
// bus would deliver them, each once the program has gone idle, and a key
// once all is shown. The program's standard output goes to stdout and its
// exit status becomes ours; 125 means the run itself went wrong.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "marked_stream.h"

namespace {

constexpr int HARNESS_FAILURE = 125;
constexpr uint8_t LSR_PARITY_ERROR = 0x04;

int harness_failure(const std::string& message) {
    std::fprintf(stderr, "pc_replay: %s\n", message.c_str());
    return HARNESS_FAILURE;
}

void add_decoded(std::vector<Arrival>& arrivals, const DecodedByte* decoded, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        arrivals.push_back({decoded[i].parity_error ? LSR_PARITY_ERROR : uint8_t{0}, decoded[i].byte});
}

// A bad marking cannot come from a real port; its bytes are taken as plain
// data, as the decoder hands them on, and said so.
void warn_bad_marking(const std::string& path, const MarkedStreamDecoder& decoder) {
    std::fprintf(stderr, "pc_replay: %s: bad marking at offset %llu, taken as plain bytes\n", path.c_str(),
                 decoder.bad_marking_offset());
}

std::vector<Arrival> decode_capture(const std::string& path, const std::vector<uint8_t>& raw) {
    std::vector<Arrival> arrivals;
    MarkedStreamDecoder decoder;
    DecodedByte decoded[2];
    for (uint8_t b : raw) {
        add_decoded(arrivals, decoded, decoder.feed(b, decoded));
        if (decoder.bad_marking()) warn_bad_marking(path, decoder);
    }
    add_decoded(arrivals, decoded, decoder.finish(decoded));
    if (decoder.bad_marking()) warn_bad_marking(path, decoder);
    return arrivals;
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions options;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--pass-stats") == 0) {
        options.pass_stats = true;
        first = 2;
    }
    if (argc - first != 2) return harness_failure("usage: pc_replay [--pass-stats] QUAYSCOP.COM CAPTURE");
    const std::string com_path = argv[first], capture_path = argv[first + 1];

    std::vector<uint8_t> image, capture;
    std::string error;
    if (!read_binary_file(com_path, image, error) || !read_binary_file(capture_path, capture, error))
        return harness_failure(error);

    RunResult result = run_com(image, paced_scenario(decode_capture(capture_path, capture)), options);
    std::fwrite(result.stdout_bytes.data(), 1, result.stdout_bytes.size(), stdout);
    std::fflush(stdout);
    if (options.pass_stats) std::fputs(format_pass_stats(result.pass_stats).c_str(), stderr);
    if (!result.failure.empty()) return harness_failure(com_path + ": " + result.failure);
    return result.exit_status;
}
