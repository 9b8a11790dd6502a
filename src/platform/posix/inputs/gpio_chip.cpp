#include "gpio_chip.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

// The structures are passed to the kernel as they are: their layout is the
// kernel's on every architecture (explicit padding and 64-bit alignment,
// for 32-bit ARM too), and a header that differed would show here.
static_assert(sizeof(gpiochip_info) == 68, "gpiochip_info as the kernel has it");
static_assert(sizeof(gpio_v2_line_info) == 256, "gpio_v2_line_info as the kernel has it");
static_assert(sizeof(gpio_v2_line_config) == 272, "gpio_v2_line_config as the kernel has it");
static_assert(sizeof(gpio_v2_line_request) == 592, "gpio_v2_line_request as the kernel has it");
static_assert(sizeof(gpio_v2_line_event) == 48, "gpio_v2_line_event as the kernel has it");
static_assert(sizeof(gpio_v2_line_values) == 16, "gpio_v2_line_values as the kernel has it");

namespace {

constexpr char DEVICE_FOLDER[] = "/dev";
constexpr char CHIP_PREFIX[] = "gpiochip";
constexpr char CONSUMER[] = "quayscope";

// The kernel's largest buffer: at 4800 baud a line has at most 4800 edges
// a second, so 1024 of them wait a fifth of a second for the program.
constexpr uint32_t EVENT_BUFFER_SIZE = 1024;

// "gpiochip12": its number, or -1.
int chip_number(const char* name) {
    size_t n = strlen(CHIP_PREFIX);
    if (strncmp(name, CHIP_PREFIX, n) != 0 || name[n] == '\0') return -1;
    char* end = nullptr;
    long number = strtol(name + n, &end, 10);
    return *end == '\0' && number >= 0 && number < 100000 ? static_cast<int>(number) : -1;
}

// A fixed-size name from the kernel, which may fill its array.
std::string kernel_text(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

uint64_t bias_flag(GpioBias bias) {
    switch (bias) {
        case GpioBias::pull_up:
            return GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
        case GpioBias::pull_down:
            return GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
        case GpioBias::disabled:
            return GPIO_V2_LINE_FLAG_BIAS_DISABLED;
        case GpioBias::as_is:
            break;
    }
    return 0;
}

int request_line(int chip_fd, unsigned offset, uint64_t flags) {
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    strncpy(request.consumer, CONSUMER, sizeof request.consumer - 1);
    request.config.flags = flags;
    request.event_buffer_size = EVENT_BUFFER_SIZE;
    // No debounce is asked for: a chip without it in hardware gets the
    // kernel's software debounce, which reports edges a timer tick late
    // and would blur every bit. The receiver ignores short pulses itself.
    if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) return -1;
    return request.fd;
}

}  // namespace

std::vector<std::string> gpio_chip_paths() {
    std::vector<std::pair<int, std::string>> found;
    DIR* folder = opendir(DEVICE_FOLDER);
    if (folder == nullptr) return {};
    while (dirent* entry = readdir(folder)) {
        int number = chip_number(entry->d_name);
        if (number >= 0) found.emplace_back(number, std::string(DEVICE_FOLDER) + "/" + entry->d_name);
    }
    closedir(folder);
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(f.second);
    return paths;
}

int open_gpio_chip(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

bool read_gpio_chip_info(int chip_fd, GpioChipInfo* info) {
    gpiochip_info chip{};
    if (ioctl(chip_fd, GPIO_GET_CHIPINFO_IOCTL, &chip) != 0) return false;
    info->name = kernel_text(chip.name, sizeof chip.name);
    info->label = kernel_text(chip.label, sizeof chip.label);
    info->lines = chip.lines;
    return true;
}

bool read_gpio_line_info(int chip_fd, unsigned offset, GpioLineInfo* info) {
    gpio_v2_line_info line{};
    line.offset = offset;
    if (ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &line) != 0) return false;
    info->name = kernel_text(line.name, sizeof line.name);
    info->consumer = kernel_text(line.consumer, sizeof line.consumer);
    info->used = (line.flags & GPIO_V2_LINE_FLAG_USED) != 0;
    return true;
}

int request_gpio_line(int chip_fd, unsigned offset, GpioBias bias) {
    uint64_t flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                     GPIO_V2_LINE_FLAG_EDGE_FALLING | bias_flag(bias);
    return request_line(chip_fd, offset, flags);
}

bool read_gpio_line_level(int line_fd, bool* high) {
    gpio_v2_line_values values{};
    values.mask = 1;
    if (ioctl(line_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) return false;
    *high = (values.bits & 1) != 0;
    return true;
}

long read_gpio_edges(int line_fd, GpioEdge* out, size_t max) {
    constexpr size_t BATCH = 64;
    gpio_v2_line_event events[BATCH];
    size_t wanted = std::min(max, BATCH);
    for (;;) {
        ssize_t n = read(line_fd, events, wanted * sizeof events[0]);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN ? 0 : -1;
        // The kernel hands over whole events only.
        size_t count = static_cast<size_t>(n) / sizeof events[0];
        for (size_t i = 0; i < count; ++i)
            out[i] = {static_cast<int64_t>(events[i].timestamp_ns),
                      events[i].id == GPIO_V2_LINE_EVENT_RISING_EDGE, events[i].line_seqno};
        if (n == 0) errno = EIO;
        return n == 0 ? -1 : static_cast<long>(count);
    }
}
