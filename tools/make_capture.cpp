// make_capture: writes a capture of SeaTalk traffic in the form Linux
// delivers it from a port set up with PARMRK: 0xFF 0x00 X for a byte that
// came with a parity error (a command byte: its ninth bit was set, the line
// expects space parity), 0xFF 0xFF for a plain 0xFF, any other byte as
// itself.
//
// With --edges it writes the same traffic as a GPIO line's edge events
// instead, in the records of the kernel's GPIO character device (struct
// gpio_v2_line_event), for a fake chip to serve.
//
// The capture starts in the middle of a datagram, as a recording does, and
// holds one datagram cut short by a collision and at least one plain 0xFF
// data byte. The same options always give the same bytes.
#include <linux/gpio.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edge_stream.h"

namespace {

constexpr char USAGE[] =
    "usage: make_capture [--seed N] [--datagrams N | --bytes N] [--every-kind]\n"
    "                    [--collision-every N] [--output FILE]\n"
    "                    [--edges [--start-ns N] [--rate-error PERCENT] [--jitter-us N]\n"
    "                     [--gap-bits N] [--inverted]]\n";

constexpr char HELP[] =
    "Writes a capture of SeaTalk bus traffic as a marked byte stream\n"
    "(0xFF 0x00 X: command byte X; 0xFF 0xFF: a plain 0xFF).\n"
    "\n"
    "  --seed N        values and order of the datagrams (default 1)\n"
    "  --datagrams N   write N complete datagrams (default 300)\n"
    "  --bytes N       write datagrams until the capture is at least N bytes long\n"
    "  --collision-every N\n"
    "                  also cut short the datagram before every Nth one\n"
    "  --every-kind    begin with one datagram of every kind known here, the rare\n"
    "                  ones (man over board, waypoint name and navigation) included,\n"
    "                  which are then also among the others\n"
    "  --output FILE   write to FILE instead of standard output\n"
    "  --edges         write the line's edges at 4800 baud as GPIO edge events\n"
    "                  (struct gpio_v2_line_event, sequence numbers from 1)\n"
    "  --start-ns N    the first edge's time base in nanoseconds (default 1e9)\n"
    "  --rate-error PERCENT\n"
    "                  the sender's rate off by PERCENT, -9 to 9 (default 0)\n"
    "  --jitter-us N   each edge moved by up to N microseconds either way\n"
    "  --gap-bits N    idle bit times between datagrams (default 20; 0: a fully\n"
    "                  loaded bus)\n"
    "  --inverted      the line idles low\n"
    "  --help          show this text\n";

constexpr uint64_t DEFAULT_SEED = 1;
constexpr uint64_t DEFAULT_DATAGRAMS = 300;

// The collision is placed among the first datagrams so that even a short
// capture has one.
constexpr unsigned COLLISION_WITHIN = 8;

// splitmix64: every seed, 0 included, gives a usable sequence, and the
// sequence is the same on every machine (the standard library's
// distributions are not).
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    unsigned between(unsigned low, unsigned high) { return low + below(high - low + 1); }

private:
    uint64_t state_;
};

// bytes[0] is the command byte, bytes[1] the attribute byte; the attribute's
// low nibble is the number of data bytes after the first one.
struct Datagram {
    uint8_t bytes[18];
    unsigned length;
};

void put_le16(uint8_t* p, unsigned value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void put_be16(uint8_t* p, unsigned value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

// A heading as SeaTalk packs it: quadrant in the two low bits of the nibble
// U, two-degree steps in the six low bits of VW, the odd degree in U's top
// bit. U goes into the attribute's high nibble.
void put_heading(uint8_t* b, unsigned degrees) {
    unsigned in_quadrant = degrees % 90;
    unsigned u = degrees / 90 | (in_quadrant % 2 ? 0x8 : 0);
    b[1] = static_cast<uint8_t>(b[1] | u << 4);
    b[2] = static_cast<uint8_t>(b[2] | in_quadrant / 2);
}

// Rudder angle in signed degrees, starboard positive: a small angle to port
// is a plain 0xFF.
uint8_t rudder(Rng& rng) { return static_cast<uint8_t>(rng.between(0, 10) - 5); }

void fill_depth(Rng& rng, uint8_t* b) { put_le16(b + 3, rng.between(40, 600)); }  // feet/10

void fill_equipment_id(Rng&, uint8_t* b) {
    static const uint8_t tridata[] = {0x04, 0xBA, 0x20, 0x28, 0x01, 0x00};
    std::memcpy(b + 2, tridata, sizeof tridata);
}

void fill_wind_angle(Rng& rng, uint8_t* b) { put_be16(b + 2, rng.between(0, 719)); }  // degrees*2

void fill_wind_speed(Rng& rng, uint8_t* b) {
    b[2] = static_cast<uint8_t>(rng.between(2, 35));  // knots, bit 7 clear
    b[3] = static_cast<uint8_t>(rng.below(10));       // tenths
}

void fill_speed_through_water(Rng& rng, uint8_t* b) { put_le16(b + 2, rng.between(0, 95)); }  // knots*10

void fill_trip(Rng& rng, uint8_t* b) {
    unsigned hundredths = rng.between(0, 250000);
    put_le16(b + 2, hundredths & 0xFFFF);
    b[4] = static_cast<uint8_t>(hundredths >> 16);
}

void fill_total(Rng& rng, uint8_t* b) { put_le16(b + 2, rng.between(1000, 60000)); }  // nm*10

void fill_water_temperature(Rng& rng, uint8_t* b) {
    unsigned celsius = rng.between(6, 24);
    b[2] = static_cast<uint8_t>(celsius);
    b[3] = static_cast<uint8_t>(celsius * 9 / 5 + 32);
}

void fill_total_and_trip(Rng& rng, uint8_t* b) {
    put_le16(b + 2, rng.between(1000, 60000));  // total, nm*10
    put_le16(b + 4, rng.between(0, 50000));     // trip, nm*100
}

void fill_speed_two_sensors(Rng& rng, uint8_t* b) {
    unsigned hundredths = rng.between(0, 950);
    put_le16(b + 2, hundredths);
    put_le16(b + 4, hundredths);
}

void fill_water_temperature_fine(Rng& rng, uint8_t* b) {
    put_le16(b + 2, rng.between(60, 240) + 100);  // (value - 100) / 10 = Celsius
}

void fill_lamp_intensity(Rng& rng, uint8_t* b) { b[2] = static_cast<uint8_t>(rng.below(4) * 4); }

// Latitude and longitude near a harbour on the English Channel.
void fill_latitude(Rng& rng, uint8_t* b) {
    b[2] = 50;
    put_le16(b + 3, rng.between(4600, 4800));  // minutes*100, north
}

void fill_longitude(Rng& rng, uint8_t* b) {
    b[2] = 1;
    put_le16(b + 3, rng.between(1700, 1900));  // minutes*100, bit 15 clear: west
}

void fill_speed_over_ground(Rng& rng, uint8_t* b) { put_le16(b + 2, rng.between(0, 95)); }

void fill_course_over_ground(Rng& rng, uint8_t* b) { put_heading(b, rng.below(360)); }

// hh:mm:ss with minutes and seconds packed into twelve bits RST; T is the
// attribute's high nibble.
void fill_time(Rng& rng, uint8_t* b) {
    unsigned minutes = rng.below(60), seconds = rng.below(60);
    b[1] = static_cast<uint8_t>(b[1] | (seconds & 0xF) << 4);
    b[2] = static_cast<uint8_t>(minutes << 2 | seconds >> 4);
    b[3] = static_cast<uint8_t>(rng.between(6, 20));
}

void fill_date(Rng& rng, uint8_t* b) {
    b[1] = static_cast<uint8_t>(b[1] | rng.between(5, 9) << 4);  // month
    b[2] = static_cast<uint8_t>(rng.between(1, 30));
    b[3] = static_cast<uint8_t>(rng.between(20, 26));  // year - 2000
}

void fill_satellites(Rng& rng, uint8_t* b) { b[1] = static_cast<uint8_t>(b[1] | rng.between(4, 9) << 4); }

void fill_position_raw(Rng& rng, uint8_t* b) {
    b[2] = 50;
    put_be16(b + 3, rng.between(46000, 48000));  // minutes*1000
    b[5] = 1;
    put_be16(b + 6, rng.between(17000, 19000));  // the attribute's high nibble 0: north, west
}

void fill_autopilot(Rng& rng, uint8_t* b) {
    static const uint8_t modes[] = {0x00, 0x02, 0x04, 0x08};  // standby, auto, vane, track
    put_heading(b, rng.below(360));
    unsigned course = rng.below(360);
    b[2] = static_cast<uint8_t>(b[2] | (course / 90) << 6);
    b[3] = static_cast<uint8_t>(course % 90 * 2);
    b[4] = modes[rng.below(4)];
    b[6] = rudder(rng);
}

void fill_keystroke(Rng& rng, uint8_t* b) {
    static const uint8_t keys[] = {0x01, 0x02, 0x05, 0x06, 0x07, 0x08};  // auto, standby, -1, -10, +1, +10
    b[2] = keys[rng.below(6)];
    b[3] = static_cast<uint8_t>(0xFF - b[2]);
}

void fill_compass_instrument(Rng& rng, uint8_t* b) {
    put_heading(b, rng.below(360));
    b[3] = static_cast<uint8_t>(rng.below(180));
    b[4] = 0x20;  // standby
}

void fill_variation(Rng& rng, uint8_t* b) { b[2] = static_cast<uint8_t>(rng.between(0, 4) - 2); }

void fill_heading_and_rudder(Rng& rng, uint8_t* b) {
    put_heading(b, rng.below(360));
    b[3] = rudder(rng);
}

void fill_cancel_man_over_board(Rng&, uint8_t* b) { b[2] = 0x01; }

// Four characters of six bits each, 0x30 added, spread over b2, b4 and b6;
// b3, b5 and b7 carry their complements.
void fill_waypoint_name(Rng& rng, uint8_t* b) {
    const unsigned v[4] = {'W' - 0x30u, 'P' - 0x30u, rng.below(10), rng.below(10)};
    b[2] = static_cast<uint8_t>(v[0] | (v[1] & 3) << 6);
    b[4] = static_cast<uint8_t>(v[1] >> 2 | (v[2] & 0xF) << 4);
    b[6] = static_cast<uint8_t>(v[2] >> 4 | v[3] << 2);
    for (unsigned i = 2; i <= 6; i += 2) b[i + 1] = static_cast<uint8_t>(~b[i]);
}

// Cross-track error in hundredths of a nautical mile (X = the attribute's
// high nibble with b2), a true bearing in half degrees (U V W), a distance
// in tenths (b5 with Z), all three marked valid; b8 is b6's complement.
void fill_waypoint_navigation(Rng& rng, uint8_t* b) {
    unsigned xte = rng.between(0, 300);
    unsigned half_degrees = rng.below(720);
    unsigned distance = rng.between(1, 999);
    unsigned in_quadrant = half_degrees % 180;
    b[1] = static_cast<uint8_t>(b[1] | (xte >> 8) << 4);
    b[2] = static_cast<uint8_t>(xte);
    b[3] = static_cast<uint8_t>((in_quadrant & 0xF) << 4 | 0x8 | half_degrees / 180);
    b[4] = static_cast<uint8_t>((distance & 0xF) << 4 | in_quadrant >> 4);
    b[5] = static_cast<uint8_t>(distance >> 4);
    b[6] = static_cast<uint8_t>((rng.below(2) ? 0x40 : 0x00) | 0x07);  // steer right, or left
    b[8] = static_cast<uint8_t>(~b[6]);
}

struct DatagramKind {
    uint8_t command;
    uint8_t attribute;  // the fixed bits; fill may set the high nibble
    unsigned weight;    // how often it passes on a busy bus, relative to the others
    void (*fill)(Rng&, uint8_t* bytes);
};

const DatagramKind KINDS[] = {
    {0x00, 0x02, 4, fill_depth},
    {0x01, 0x05, 1, fill_equipment_id},
    {0x10, 0x01, 6, fill_wind_angle},
    {0x11, 0x01, 6, fill_wind_speed},
    {0x20, 0x01, 4, fill_speed_through_water},
    {0x21, 0x02, 1, fill_trip},
    {0x22, 0x02, 1, fill_total},
    {0x23, 0x01, 1, fill_water_temperature},
    {0x25, 0x04, 1, fill_total_and_trip},
    {0x26, 0x04, 2, fill_speed_two_sensors},
    {0x27, 0x01, 1, fill_water_temperature_fine},
    {0x30, 0x00, 1, fill_lamp_intensity},
    {0x50, 0x02, 2, fill_latitude},
    {0x51, 0x02, 2, fill_longitude},
    {0x52, 0x01, 2, fill_speed_over_ground},
    {0x53, 0x00, 2, fill_course_over_ground},
    {0x54, 0x01, 1, fill_time},
    {0x56, 0x01, 1, fill_date},
    {0x57, 0x00, 1, fill_satellites},
    {0x58, 0x05, 1, fill_position_raw},
    {0x84, 0x06, 4, fill_autopilot},
    {0x86, 0x11, 1, fill_keystroke},
    {0x89, 0x02, 2, fill_compass_instrument},
    {0x99, 0x00, 1, fill_variation},
    {0x9C, 0x01, 8, fill_heading_and_rudder},
};

// Rarely on the bus, and not in the default traffic, whose bytes the
// sample capture fixes.
const DatagramKind RARE_KINDS[] = {
    {0x36, 0x00, 1, fill_cancel_man_over_board},
    {0x82, 0x05, 1, fill_waypoint_name},
    {0x85, 0x06, 2, fill_waypoint_navigation},
};

constexpr uint8_t HEADING_AND_RUDDER = 0x9C;

Datagram make_datagram(const DatagramKind& kind, Rng& rng) {
    Datagram d{};
    d.bytes[0] = kind.command;
    d.bytes[1] = kind.attribute;
    d.length = 3 + (kind.attribute & 0x0F);
    kind.fill(rng, d.bytes);
    return d;
}

bool every_kind = false;

template <class Visit>
void for_each_kind(Visit&& visit) {
    for (const DatagramKind& k : KINDS) visit(k);
    if (every_kind)
        for (const DatagramKind& k : RARE_KINDS) visit(k);
}

unsigned total_weight() {
    unsigned total = 0;
    for_each_kind([&](const DatagramKind& k) { total += k.weight; });
    return total;
}

const DatagramKind& pick_kind(Rng& rng) {
    static const unsigned total = total_weight();
    unsigned pick = rng.below(total);
    const DatagramKind* picked = nullptr;
    for_each_kind([&](const DatagramKind& k) {
        if (picked == nullptr && pick < k.weight) picked = &k;
        if (picked == nullptr) pick -= k.weight;
    });
    return picked != nullptr ? *picked : KINDS[0];
}

const DatagramKind& kind_of(uint8_t command) {
    for (const DatagramKind& k : KINDS)
        if (k.command == command) return k;
    return KINDS[0];
}

class CaptureWriter {
public:
    CaptureWriter(std::FILE* file, const char* name) : file_(file), name_(name) {}

    // From now on the bytes go out as edge events.
    void write_edges(EdgeStream* edges, unsigned gap_bits) {
        edges_ = edges;
        gap_bits_ = gap_bits;
    }

    // Bytes first..end-1 of the datagram; byte 0 goes out as a command byte.
    void put(const Datagram& d, unsigned first, unsigned end) {
        if (edges_ != nullptr) return put_edges(d, first, end);
        for (unsigned i = first; i < end; ++i) {
            uint8_t b = d.bytes[i];
            if (i == 0) {
                buffer_.push_back(0xFF);
                buffer_.push_back(0x00);
            } else if (b == 0xFF) {
                buffer_.push_back(0xFF);
            }
            buffer_.push_back(b);
        }
        if (buffer_.size() >= 1 << 16) flush();
    }

    uint64_t size() const { return flushed_ + buffer_.size(); }

    void flush() {
        if (edges_ != nullptr) events_from_edges();
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            fail();
        flushed_ += buffer_.size();
        buffer_.clear();
    }

    void close() {
        flush();
        if (std::fflush(file_) != 0 || (file_ != stdout && std::fclose(file_) != 0)) fail();
    }

private:
    static constexpr uint16_t NINTH_BIT = 0x100;

    void put_edges(const Datagram& d, unsigned first, unsigned end) {
        for (unsigned i = first; i < end; ++i)
            edges_->character(static_cast<uint16_t>(d.bytes[i] | (i == 0 ? NINTH_BIT : 0)));
        edges_->idle(gap_bits_);
        if (edges_->edges().size() >= 4096) flush();
    }

    void events_from_edges() {
        for (const LineEdge& e : edges_->take_edges()) {
            gpio_v2_line_event event{};
            event.timestamp_ns = static_cast<uint64_t>(e.time_ns);
            event.id = e.high ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
            event.seqno = event.line_seqno = ++events_;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&event);
            buffer_.insert(buffer_.end(), p, p + sizeof event);
        }
    }

    [[noreturn]] void fail() {
        std::fprintf(stderr, "make_capture: cannot write %s: %s\n", name_, std::strerror(errno));
        std::exit(1);
    }

    std::FILE* file_;
    const char* name_;
    std::vector<uint8_t> buffer_;
    uint64_t flushed_ = 0;
    EdgeStream* edges_ = nullptr;
    unsigned gap_bits_ = 0;
    uint32_t events_ = 0;
};

struct Options {
    uint64_t seed = DEFAULT_SEED;
    uint64_t datagrams = 0;        // 0: not given
    uint64_t bytes = 0;            // 0: not given
    uint64_t collision_every = 0;  // 0: the one collision only
    const char* output = nullptr;
    bool edges = false;
    uint64_t start_ns = 1000000000;
    int rate_error_percent = 0;
    uint64_t jitter_us = 0;
    uint64_t gap_bits = 20;
    bool inverted = false;
};

// The recording began while a datagram was under way: its tail, without
// the command byte.
void write_tail(CaptureWriter& out, Rng& rng) {
    Datagram d = make_datagram(pick_kind(rng), rng);
    out.put(d, rng.between(1, d.length - 1), d.length);
}

// A talker that reads back a byte other than its own stops sending; the
// other talker's command byte follows.
void write_collision(CaptureWriter& out, Rng& rng) {
    Datagram d = make_datagram(pick_kind(rng), rng);
    out.put(d, 0, rng.between(1, d.length - 1));
}

void write_capture(const Options& options, CaptureWriter& out) {
    Rng rng(options.seed);
    bool by_count = options.bytes == 0;
    uint64_t count = options.datagrams ? options.datagrams : DEFAULT_DATAGRAMS;
    unsigned collision_at = rng.below(by_count && count < COLLISION_WITHIN ? count : COLLISION_WITHIN);

    write_tail(out, rng);
    if (every_kind)
        for_each_kind([&](const DatagramKind& k) {
            Datagram d = make_datagram(k, rng);
            out.put(d, 0, d.length);
        });
    for (uint64_t i = 0;; ++i) {
        if (by_count ? i == count : i > collision_at && out.size() >= options.bytes) break;
        if (i == collision_at) {
            write_collision(out, rng);
            // The datagram that cut in carries the plain 0xFF, so that even
            // a capture of one datagram has one.
            Datagram d = make_datagram(kind_of(HEADING_AND_RUDDER), rng);
            d.bytes[3] = 0xFF;
            out.put(d, 0, d.length);
        } else {
            if (options.collision_every != 0 && i % options.collision_every == 0) write_collision(out, rng);
            Datagram d = make_datagram(pick_kind(rng), rng);
            out.put(d, 0, d.length);
        }
    }
    out.close();
}

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "make_capture: %s\n%s", message.c_str(), USAGE);
    std::exit(2);
}

uint64_t parse_number(const std::string& option, const char* text) {
    uint64_t value = 0;
    if (*text == '\0') usage_error(option + " needs a number");
    for (const char* p = text; *p; ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (digit > 9) usage_error(option + " needs a number, not '" + text + "'");
        if (value > (UINT64_MAX - digit) / 10) usage_error(option + " " + text + " is too large");
        value = value * 10 + digit;
    }
    return value;
}

uint64_t parse_positive(const std::string& option, const char* text) {
    uint64_t value = parse_number(option, text);
    if (value == 0) usage_error(option + " must be at least 1");
    return value;
}

int parse_rate_error(const std::string& option, const char* text) {
    bool negative = *text == '-';
    uint64_t value = parse_number(option, negative ? text + 1 : text);
    if (value > 9) usage_error(option + " takes -9 to 9");
    return negative ? -static_cast<int>(value) : static_cast<int>(value);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            std::exit(0);
        }
        if (arg == "--every-kind" || arg == "--edges" || arg == "--inverted") {
            every_kind = every_kind || arg == "--every-kind";
            options.edges = options.edges || arg == "--edges";
            options.inverted = options.inverted || arg == "--inverted";
            continue;
        }
        if (arg != "--seed" && arg != "--datagrams" && arg != "--bytes" && arg != "--output" &&
            arg != "--collision-every" && arg != "--start-ns" && arg != "--rate-error" &&
            arg != "--jitter-us" && arg != "--gap-bits")
            usage_error(arg[0] == '-' ? "unknown option " + arg : "unexpected argument " + arg);
        if (i + 1 == argc) usage_error(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--seed") options.seed = parse_number(arg, value);
        if (arg == "--datagrams") options.datagrams = parse_positive(arg, value);
        if (arg == "--bytes") options.bytes = parse_positive(arg, value);
        if (arg == "--output") options.output = value;
        if (arg == "--collision-every") options.collision_every = parse_positive(arg, value);
        if (arg == "--start-ns") options.start_ns = parse_number(arg, value);
        if (arg == "--jitter-us") options.jitter_us = parse_number(arg, value);
        if (arg == "--gap-bits") options.gap_bits = parse_number(arg, value);
        if (arg == "--rate-error") options.rate_error_percent = parse_rate_error(arg, value);
    }
    if (options.jitter_us > 100 || options.gap_bits > 100000)
        usage_error("--jitter-us or --gap-bits is too large");
    if (!options.edges && (options.inverted || options.jitter_us || options.rate_error_percent))
        usage_error("--rate-error, --jitter-us and --inverted shape --edges only");
    if (options.datagrams && options.bytes) usage_error("--datagrams and --bytes exclude each other");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    std::FILE* file = stdout;
    const char* name = "standard output";
    if (options.output) {
        name = options.output;
        file = std::fopen(name, "wb");
        if (!file) {
            std::fprintf(stderr, "make_capture: cannot create %s: %s\n", name, std::strerror(errno));
            return 1;
        }
    }
    CaptureWriter out(file, name);
    EdgeTiming timing;
    timing.baud = 4800.0 * (100 + options.rate_error_percent) / 100;
    timing.jitter_ns = static_cast<int64_t>(options.jitter_us) * 1000;
    timing.inverted = options.inverted;
    timing.seed = options.seed;
    EdgeStream edges(timing, static_cast<int64_t>(options.start_ns));
    if (options.edges) {
        // The receiver begins once the line has rested.
        edges.idle(20);
        out.write_edges(&edges, static_cast<unsigned>(options.gap_bits));
    }
    write_capture(options, out);
    return 0;
}
