#include "gpio_line.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "gpio_chip.h"
#include "line_settings.h"
#include "serial_controller.h"
#include "system/clock.h"
#include "system/messages.h"

namespace {

constexpr char PERMISSION_HINT[] =
    "; on Raspberry Pi OS members of the gpio group may open it (sudo adduser $USER gpio, then log in again)";

// A live line is handed over as a 16550 would deliver it, at most a
// receive FIFO's 16 characters at a time (see the serial device).
constexpr size_t CHARACTERS_PER_READ = 16;
constexpr size_t EDGES_PER_READ = 64;

// An edge stamped just before the clock was read may still be on its way
// from the interrupt into the event buffer: time is taken as passed only
// up to this long ago.
constexpr int64_t EVENT_DELIVERY_NS = 1500000;

// A loaded bus has thousands of edges a second, each of which would wake
// the program. After a read that brought edges, the line is not waited on
// for this long: the kernel keeps them (its buffer holds a fifth of a
// second). A datagram's last character is waited for by time instead, so
// that its line still comes right after its stop bit.
constexpr int64_t READ_INTERVAL_NS = 8000000;

// SeaTalk's attribute byte: its low nibble and 3 give the datagram's length.
constexpr unsigned DATAGRAM_OVERHEAD = 3;

constexpr uint8_t MARK = 0xFF;

std::string chip_problem(const std::string& path, int error) {
    std::string text = path + ": " + strerror(error);
    if (error == EACCES || error == EPERM) text += PERMISSION_HINT;
    if (error == ENOTTY) text += " (no GPIO chip)";
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// A chip given as gpiochipN or /dev/gpiochipN.
std::string chip_path(const std::string& chip) {
    return chip.find('/') == std::string::npos ? "/dev/" + chip : chip;
}

bool parse_offset(const std::string& text, unsigned* offset) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *offset = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
    return true;
}

// The characters as a serial device set up with PARMRK delivers them, so
// that a recording replays as a capture.
size_t marked(uint16_t character, uint8_t* out) {
    uint8_t byte = static_cast<uint8_t>(character);
    size_t n = 0;
    if (character & 0x100) {
        out[n++] = MARK;
        out[n++] = 0x00;
    } else if (byte == MARK) {
        out[n++] = MARK;
    }
    out[n++] = byte;
    return n;
}

}  // namespace

bool GpioLine::open(std::string* reason) {
    std::string wanted = name_ + strlen(GPIO_PREFIX);
    if (!find_line(wanted, reason)) return false;
    GpioLineInfo info;
    if (!read_gpio_line_info(chip_fd_, offset_, &info)) {
        *reason = chip_path_ + " line " + std::to_string(offset_) + ": " + strerror(errno);
        put_back();
        return false;
    }
    if (info.used) {
        *reason = chip_path_ + " line " + std::to_string(offset_) + " is in use by " +
                  (info.consumer.empty() ? "another program" : "\"" + info.consumer + "\"") +
                  "; free it, or choose another line";
        put_back();
        return false;
    }
    if (!request_line(reason)) {
        put_back();
        return false;
    }
    return true;
}

bool GpioLine::find_line(const std::string& wanted, std::string* reason) {
    size_t colon = wanted.rfind(':');
    if (colon == std::string::npos) return find_by_name(wanted, reason);
    return open_chip_line(wanted.substr(0, colon), wanted.substr(colon + 1), reason);
}

bool GpioLine::open_chip_line(const std::string& chip, const std::string& offset, std::string* reason) {
    if (!parse_offset(offset, &offset_)) {
        *reason = "'" + offset +
                  "' is no line offset: give gpio:NAME or gpio:CHIP:OFFSET, as --list-gpio shows them";
        return false;
    }
    chip_path_ = chip_path(chip);
    chip_fd_ = open_gpio_chip(chip_path_);
    GpioChipInfo info;
    if (chip_fd_ < 0 || !read_gpio_chip_info(chip_fd_, &info)) {
        *reason = chip_problem(chip_path_, errno);
        put_back();
        return false;
    }
    if (offset_ >= info.lines) {
        *reason =
            chip_path_ + " has lines 0 to " + std::to_string(info.lines - 1) + ", and no line " + offset;
        put_back();
        return false;
    }
    return true;
}

// The name as the kernel lists it, on whichever chip has it: a chip that
// was renumbered does not matter.
bool GpioLine::find_by_name(const std::string& line_name, std::string* reason) {
    std::vector<std::string> paths = gpio_chip_paths();
    if (paths.empty()) {
        *reason = "no GPIO chip in /dev (no /dev/gpiochip*)";
        return false;
    }
    std::vector<std::string> matches;
    std::vector<std::string> unreadable;
    for (const std::string& path : paths) {
        int fd = open_gpio_chip(path);
        GpioChipInfo chip;
        if (fd < 0 || !read_gpio_chip_info(fd, &chip)) {
            unreadable.push_back(chip_problem(path, errno));
            if (fd >= 0) close(fd);
            continue;
        }
        for (unsigned offset = 0; offset < chip.lines; ++offset) {
            GpioLineInfo line;
            if (!read_gpio_line_info(fd, offset, &line) || line.name != line_name) continue;
            matches.push_back(path + " line " + std::to_string(offset));
            if (matches.size() == 1) {
                chip_path_ = path;
                offset_ = offset;
            }
        }
        close(fd);
    }
    if (matches.size() > 1) {
        *reason = "the name " + line_name + " is on more than one line (" + joined(matches) +
                  "): give the chip and offset, gpio:CHIP:OFFSET";
        return false;
    }
    if (matches.empty()) {
        *reason = "no GPIO line is named " + line_name + " (searched " + joined(paths) + ")";
        if (!unreadable.empty()) *reason += "; could not search " + joined(unreadable);
        *reason += "; quayscope --list-gpio lists the lines";
        return false;
    }
    chip_fd_ = open_gpio_chip(chip_path_);
    if (chip_fd_ < 0) {
        *reason = chip_problem(chip_path_, errno);
        return false;
    }
    return true;
}

bool GpioLine::request_line(std::string* reason) {
    // Before the request: an edge right after it is not older than the start.
    start_ns_ = now_ns();
    line_fd_ = request_gpio_line(chip_fd_, offset_, options_.bias);
    if (line_fd_ < 0) {
        int error = errno;
        *reason =
            "cannot request " + chip_path_ + " line " + std::to_string(offset_) + ": " + strerror(error);
        if (error == EBUSY) *reason += " (another program holds it)";
        if (error == EACCES || error == EPERM) *reason += PERMISSION_HINT;
        return false;
    }
    if (!read_gpio_line_level(line_fd_, &start_high_)) {
        *reason =
            chip_path_ + " line " + std::to_string(offset_) + ": cannot read its level: " + strerror(errno);
        return false;
    }
    return true;
}

// The clock the kernel stamps the edges with.
int64_t GpioLine::now_ns() const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// An edge's time as UNIX time: the monotonic clock's offset to wall time
// is taken now, so that a clock set meanwhile counts.
int64_t GpioLine::unix_us(int64_t event_ns) const {
    return (event_ns + (unix_time_us() * 1000 - now_ns())) / 1000;
}

bool GpioLine::take_line_settings(uint8_t lcr, uint16_t divisor, std::string* reason) {
    if ((lcr & LCR_WORD_LENGTH) != LCR_WORD_LENGTH || !(lcr & LCR_PARITY_ENABLE) || divisor == 0) {
        *reason = "the GPIO receiver reads 8 data bits and a ninth bit only";
        return false;
    }
    unsigned baud = UART_CLOCK / 16 / divisor;
    receiver_ = std::make_unique<EdgeReceiver>(baud, options_.polarity);
    frame_ns_ = EdgeReceiver::FRAME_BITS * 1000000000LL / baud;
    receiver_->start(start_ns_, start_high_);
    return true;
}

// Follows the datagrams as the framer will, to know when the character
// that completes one is due.
void GpioLine::follow_datagram(uint16_t character) {
    if (character & 0x100) {
        datagram_taken_ = 1;
        datagram_length_ = 0;
    } else if (datagram_taken_ == 1) {
        datagram_length_ = DATAGRAM_OVERHEAD + (character & 0x0F);
        datagram_taken_ = 2;
    } else if (datagram_taken_ != 0 && datagram_taken_ < datagram_length_) {
        ++datagram_taken_;
    }
}

bool GpioLine::last_character_due() const {
    return datagram_length_ != 0 && datagram_taken_ + 1 == datagram_length_;
}

int GpioLine::wait_fd() const { return now_ns() < next_read_ns_ ? -1 : line_fd_; }

long GpioLine::wait_limit_us() const {
    if (!receiver_) return -1;
    if (receiver_->has_character()) return 0;
    // While edges come they complete the characters, and time alone is
    // waited for only once the line has gone quiet; but not for the
    // character that completes a datagram: it is due one frame after the
    // one before it, unless it is under way already.
    int64_t deadline = receiver_->deadline_ns();
    if (last_character_due())
        deadline = (deadline != INT64_MAX ? deadline : last_character_ns_ + frame_ns_) + EVENT_DELIVERY_NS;
    else if (deadline != INT64_MAX)
        deadline = std::max(deadline + EVENT_DELIVERY_NS, next_read_ns_);
    int64_t now = now_ns();
    if (now < next_read_ns_) deadline = std::min(deadline, next_read_ns_);
    if (deadline == INT64_MAX) return -1;
    return deadline <= now ? 0 : static_cast<long>((deadline - now + 999) / 1000);
}

// The edges that wait, and the time that passed since. False on failure.
bool GpioLine::take_edges() {
    GpioEdge edges[EDGES_PER_READ];
    for (;;) {
        int64_t now = now_ns();
        long n = read_gpio_edges(line_fd_, edges, EDGES_PER_READ);
        if (n < 0) {
            error_ = errno;
            return false;
        }
        if (n > 0) next_read_ns_ = now + READ_INTERVAL_NS;
        for (long i = 0; i < n; ++i) {
            const GpioEdge& e = edges[i];
            // The kernel's buffer was full: it dropped the events between.
            if (last_seqno_ != 0 && e.line_seqno != last_seqno_ + 1) receiver_->lost_edges();
            last_seqno_ = e.line_seqno;
            receiver_->advance(e.time_ns);
            receiver_->edge(e.time_ns, e.rising);
        }
        // Fewer than asked for: the buffer is empty, no need to ask again.
        bool drained = n < static_cast<long>(EDGES_PER_READ);
        if (drained) receiver_->advance(now - EVENT_DELIVERY_NS);
        if (drained || receiver_->has_character()) return true;
    }
}

void GpioLine::say_polarity() {
    bool idle_high = true;
    if (!receiver_->take_polarity_found(&idle_high)) return;
    if (idle_high)
        say("%s: the line rests high: normal polarity", name_);
    else
        say("%s: the line rests low: inverted polarity (an opto-coupler or a transistor)", name_);
}

LineRead GpioLine::deliver(ReceiveQueue& queue) {
    uint8_t raw[CHARACTERS_PER_READ * 3];
    size_t raw_length = 0;
    int64_t last_time = 0;
    while (receiver_->has_character() && queue.tail < CHARACTERS_PER_READ) {
        ReceivedCharacter c = receiver_->take_character();
        uint8_t error_bits = static_cast<uint8_t>((c.bits & 0x100 ? LSR_PARITY_ERROR : 0) |
                                                  (c.overrun ? LSR_OVERRUN_ERROR : 0));
        queue.push(static_cast<uint8_t>(c.bits), error_bits);
        raw_length += marked(c.bits, raw + raw_length);
        last_time = c.time_ns;
        follow_datagram(c.bits);
    }
    if (queue.all_taken()) return LineRead::nothing_yet;
    last_character_ns_ = last_time;
    note_line_read_time(unix_us(last_time));
    // Recorded before it is shown: a recording holds all a run showed.
    if (!record(raw, raw_length)) return LineRead::not_recorded;
    queue.release_all();
    return LineRead::bytes;
}

LineRead GpioLine::read(ReceiveQueue& queue) {
    // The receiver is made when the monitor sets the line up.
    if (!receiver_) return LineRead::nothing_yet;
    if (!receiver_->has_character() && !take_edges()) return LineRead::gone;
    say_polarity();
    return deliver(queue);
}

std::string GpioLine::failure() const {
    return chip_path_ + " line " + std::to_string(offset_) + " failed while listening: " + strerror(error_);
}

uint64_t GpioLine::framing_errors() const { return receiver_ ? receiver_->framing_errors() : 0; }

void GpioLine::put_back() {
    // Closing the line's descriptor hands the line back to the kernel.
    if (line_fd_ >= 0) close(line_fd_);
    if (chip_fd_ >= 0) close(chip_fd_);
    line_fd_ = chip_fd_ = -1;
}

bool list_gpio_lines(std::string* out, std::string* problems) {
    std::vector<std::string> paths = gpio_chip_paths();
    if (paths.empty()) {
        *problems = "no GPIO chip in /dev (no /dev/gpiochip*)\n";
        return false;
    }
    bool all_read = true;
    for (const std::string& path : paths) {
        int fd = open_gpio_chip(path);
        GpioChipInfo chip;
        if (fd < 0 || !read_gpio_chip_info(fd, &chip)) {
            *problems += chip_problem(path, errno) + "\n";
            all_read = false;
            if (fd >= 0) close(fd);
            continue;
        }
        *out += path + " [" + chip.label + "]: " + std::to_string(chip.lines) + " lines\n";
        for (unsigned offset = 0; offset < chip.lines; ++offset) {
            GpioLineInfo line;
            char text[160];
            if (!read_gpio_line_info(fd, offset, &line)) {
                snprintf(text, sizeof text, "  %4u  (cannot be read: %s)\n", offset, strerror(errno));
            } else {
                std::string use = !line.used              ? "free"
                                  : line.consumer.empty() ? "in use"
                                                          : "in use by \"" + line.consumer + "\"";
                snprintf(text, sizeof text, "  %4u  %-20s %s\n", offset,
                         line.name.empty() ? "(no name)" : line.name.c_str(), use.c_str());
            }
            *out += text;
        }
        close(fd);
    }
    return all_read;
}
