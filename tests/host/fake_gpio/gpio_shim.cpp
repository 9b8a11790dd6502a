// Preloaded into quayscope by the tests (LD_PRELOAD), never linked into a
// program that ships: GPIO chips described by files, for machines whose
// kernels have none. /dev is listed from the test's folder, /dev/gpiochipN
// opens the chip's file there, and the chip and line ioctls are answered
// with the structures of linux/gpio.h. The requested line's descriptor is
// a FIFO's, which the test writes the edge events into, so that waiting
// on it works as on a real chip.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/gpio.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fake_gpio_protocol.h"

namespace {

constexpr char DEV_FOLDER[] = "/dev";
constexpr char CHIP_PATH_PREFIX[] = "/dev/gpiochip";
// fds is indexed by the descriptor itself, so this is also the bound for the numbers that can be
// tracked.
constexpr int MAX_FDS = 1024;
constexpr unsigned MAX_LINES = 64;

// other marks a free slot, and a default Fd has it.
enum class FdKind : unsigned char { other, chip, line };

struct Fd {
    FdKind kind = FdKind::other;
    char chip[32] = "";
};

// Its initial values are constants, so the table is ready even if open or close is called before
// this library's constructors have run.
Fd fds[MAX_FDS];

template <class Function>
Function next_definition(const char* name) {
    // RTLD_NEXT searches the libraries after this one. Calling open or close by name would land in
    // the definitions below. Callers keep the pointer in a static, so the lookup is done once for
    // each.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const char* folder() { return getenv(FAKE_GPIO_FOLDER_VARIABLE); }

// Needs the folder variable to be set. That holds because the callers are reached through
// is_chip_path or through a descriptor that was tracked after it.
void folder_file(char (&path)[PATH_MAX], const char* name, const char* suffix = "") {
    snprintf(path, sizeof path, "%s/%s%s", folder(), name, suffix);
}

bool exists(const char* name, const char* suffix = "") {
    char path[PATH_MAX];
    folder_file(path, name, suffix);
    struct stat st;
    return stat(path, &st) == 0;
}

// Null for negative numbers, numbers beyond the table and descriptors that belong to neither a
// chip nor a line; the wrappers pass those on to the C library.
Fd* tracked(int fd) { return fd >= 0 && fd < MAX_FDS && fds[fd].kind != FdKind::other ? &fds[fd] : nullptr; }

struct Line {
    char name[32];
    char consumer[32];
};

struct Chip {
    char label[32] = "";
    unsigned lines = 0;
    Line line[MAX_LINES] = {};
};

bool read_chip(const char* name, Chip* chip) {
    char path[PATH_MAX];
    folder_file(path, name);
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    char text[160];
    bool ok = fgets(text, sizeof text, f) && sscanf(text, "%31s %u", chip->label, &chip->lines) == 2 &&
              chip->lines <= MAX_LINES;
    while (ok && fgets(text, sizeof text, f)) {
        unsigned offset;
        char line_name[32] = "";
        char consumer[32] = "";
        // Offsets past the chip's line count are skipped; as that count is at most MAX_LINES, the
        // index below stays inside the array.
        if (sscanf(text, "%u %31s %31s", &offset, line_name, consumer) < 2 || offset >= chip->lines) continue;
        memcpy(chip->line[offset].name, line_name, sizeof line_name);
        memcpy(chip->line[offset].consumer, consumer, sizeof consumer);
    }
    fclose(f);
    return ok;
}

// Uses the real open, so the descriptor is never tracked and the close below passes straight
// through, even when this runs inside close itself. A failure is silent: the test then simply
// doesn't find the contents it waits for.
void write_folder_file(const char* name, const void* bytes, size_t length) {
    static auto real_open = next_definition<int (*)(const char*, int, ...)>("open");
    char path[PATH_MAX];
    folder_file(path, name);
    int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t ignored = write(fd, bytes, length);
    (void)ignored;
    close(fd);
}

int fail(int error) {
    errno = error;
    return -1;
}

int open_chip(const char* path, int (*real_open)(const char*, int, ...)) {
    // Skips "/dev" and the slash: "/dev/gpiochip0" becomes "gpiochip0".
    const char* name = path + strlen(DEV_FOLDER) + 1;
    if (strlen(name) >= sizeof fds[0].chip) return fail(ENOENT);
    // Checked before the chip's own file, so a denied chip gives EACCES whether or not that file
    // exists. A chip that is neither denied nor described fails with the real open's ENOENT.
    if (exists(name, FAKE_GPIO_DENIED_SUFFIX)) return fail(EACCES);
    char file[PATH_MAX];
    folder_file(file, name);
    int fd = real_open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fd >= MAX_FDS) return fd;
    fds[fd].kind = FdKind::chip;
    snprintf(fds[fd].chip, sizeof fds[fd].chip, "%s", name);
    return fd;
}

int chip_info(const Fd& fd, gpiochip_info* info) {
    Chip chip;
    if (!read_chip(fd.chip, &chip)) return fail(EIO);
    *info = gpiochip_info{};
    snprintf(info->name, sizeof info->name, "%s", fd.chip);
    snprintf(info->label, sizeof info->label, "%s", chip.label);
    info->lines = chip.lines;
    return 0;
}

int line_info(const Fd& fd, gpio_v2_line_info* info) {
    Chip chip;
    if (!read_chip(fd.chip, &chip)) return fail(EIO);
    if (info->offset >= chip.lines) return fail(EINVAL);
    // The offset is the caller's input in the same struct that is cleared next, so it has to be
    // saved first.
    unsigned offset = info->offset;
    *info = gpio_v2_line_info{};
    info->offset = offset;
    memcpy(info->name, chip.line[offset].name, sizeof info->name);
    memcpy(info->consumer, chip.line[offset].consumer, sizeof info->consumer);
    info->flags = GPIO_V2_LINE_FLAG_INPUT | (info->consumer[0] ? GPIO_V2_LINE_FLAG_USED : 0);
    return 0;
}

int request_line(const Fd& fd, gpio_v2_line_request* request) {
    Chip chip;
    if (!read_chip(fd.chip, &chip)) return fail(EIO);
    if (request->num_lines != 1 || request->offsets[0] >= chip.lines) return fail(EINVAL);
    if (chip.line[request->offsets[0]].consumer[0]) return fail(EBUSY);
    static auto real_open = next_definition<int (*)(const char*, int, ...)>("open");
    char events[PATH_MAX];
    folder_file(events, FAKE_GPIO_EVENTS_FILE);
    // Read and write: the FIFO never reads as ended, as a chip's line
    // never does, whenever the test opens and closes its end.
    int line_fd = real_open(events, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (line_fd < 0 || line_fd >= MAX_FDS) return fail(EIO);
    fds[line_fd].kind = FdKind::line;
    request->fd = line_fd;
    write_folder_file(FAKE_GPIO_REQUEST_FILE, request, sizeof *request);
    return 0;
}

int line_values(gpio_v2_line_values* values) {
    char path[PATH_MAX];
    folder_file(path, FAKE_GPIO_LEVEL_FILE);
    FILE* f = fopen(path, "r");
    // A missing or unreadable level counts as high. The file is opened on each call, so a test can
    // change the level while the line is held.
    int level = 1;
    if (f != nullptr) {
        if (fscanf(f, "%d", &level) != 1) level = 1;
        fclose(f);
    }
    // The result has bit 0 set only if the level is nonzero and the caller asked for that bit in
    // mask.
    values->bits = level ? values->mask & 1 : 0;
    return 0;
}

// Expects a tracked descriptor, so whatever is not a chip here is a line. A request that doesn't
// suit the kind, such as chip info on a line, ends in ENOTTY.
int answer(Fd& fd, unsigned long request, void* argument) {
    if (fd.kind == FdKind::chip) {
        switch (request) {
            case GPIO_GET_CHIPINFO_IOCTL:
                return chip_info(fd, static_cast<gpiochip_info*>(argument));
            case GPIO_V2_GET_LINEINFO_IOCTL:
                return line_info(fd, static_cast<gpio_v2_line_info*>(argument));
            case GPIO_V2_GET_LINE_IOCTL:
                return request_line(fd, static_cast<gpio_v2_line_request*>(argument));
        }
    } else if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        return line_values(static_cast<gpio_v2_line_values*>(argument));
    }
    return fail(ENOTTY);
}

// False while the folder variable is unset, which keeps the file helpers from running without a
// folder.
bool is_chip_path(const char* path) {
    return folder() != nullptr && strncmp(path, CHIP_PATH_PREFIX, strlen(CHIP_PATH_PREFIX)) == 0;
}

}  // namespace

extern "C" {

DIR* opendir(const char* name) {
    static auto real = next_definition<DIR* (*)(const char*)>("opendir");
    // Only the exact name "/dev" is redirected. The listing then shows the test's other files too,
    // such as the FIFO, beside the chips.
    if (folder() != nullptr && strcmp(name, DEV_FOLDER) == 0) return real(folder());
    return real(name);
}

int open(const char* path, int flags, ...) {
    static auto real = next_definition<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (is_chip_path(path)) return open_chip(path, real);
    return real(path, flags, mode);
}

// Programs built for 64-bit file offsets call open64 instead of open, so both names need the same
// treatment.
int open64(const char* path, int flags, ...) {
    static auto real = next_definition<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (is_chip_path(path)) return open_chip(path, real);
    return real(path, flags, mode);
}

// noexcept matches glibc's own declaration, which the compiler checks this one against.
int ioctl(int fd, unsigned long request, ...) noexcept {
    static auto real = next_definition<int (*)(int, unsigned long, ...)>("ioctl");
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    Fd* f = tracked(fd);
    return f != nullptr ? answer(*f, request, argument) : real(fd, request, argument);
}

int close(int fd) {
    static auto real = next_definition<int (*)(int)>("close");
    if (Fd* f = tracked(fd)) {
        // The text must equal what FakeGpio::released compares with, line break included. It is
        // written while the line's descriptor is still open, so the file gets a different number.
        if (f->kind == FdKind::line) write_folder_file(FAKE_GPIO_RELEASED_FILE, "released\n", 9);
        *f = Fd{};
    }
    return real(fd);
}

}  // extern "C"

namespace {

// The test's setting of the wall clock, mapped once; null where the test
// made none.
const volatile int64_t* clock_ahead() {
    static const volatile int64_t* mapped = []() -> const volatile int64_t* {
        if (folder() == nullptr) return nullptr;
        char path[PATH_MAX];
        folder_file(path, FAKE_GPIO_CLOCK_AHEAD_FILE);
        int fd = next_definition<int (*)(const char*, int, ...)>("open")(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        void* p = mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        return p == MAP_FAILED ? nullptr : static_cast<const volatile int64_t*>(p);
    }
    ();
    return mapped;
}

}  // namespace

// The wall clock as the test set it.
extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
    static const auto real = next_definition<int (*)(clockid_t, struct timespec*)>("clock_gettime");
    int result = real(clock, ts);
    if (result != 0 || clock != CLOCK_REALTIME) return result;
    const volatile int64_t* ahead = clock_ahead();
    if (ahead == nullptr || *ahead == 0) return result;
    int64_t ns = static_cast<int64_t>(ts->tv_sec) * 1000000000 + ts->tv_nsec + *ahead;
    ts->tv_sec = ns / 1000000000;
    ts->tv_nsec = ns % 1000000000;
    return result;
}
