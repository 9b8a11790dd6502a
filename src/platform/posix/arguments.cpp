/*
 * Turns the command line into one Arguments value: a run with its settings, a request such as
 * help, or a usage error with its text. The parser walks the words from left to right and stops as
 * soon as the request is no longer a run, so whichever of a help word or a mistake comes first
 * decides the outcome. Rules that span several options are checked after the last word, when their
 * order no longer matters. Device, paths and UDP target are kept as pointers into argv, so those
 * strings must outlive the result.
 */
#include "arguments.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "outputs/udp_target.h"

namespace {

struct ViewOption {
    const char* name;
    ViewKind kind;
};

constexpr ViewOption VIEW_OPTIONS[] = {
    {"--stalk", ViewKind::stalk},
    {"--decode", ViewKind::decode},
    {"--json", ViewKind::json},
    {"--nmea", ViewKind::nmea},
};

// --pace=F: F times as fast as the bus. Beyond a million times a
// character's wait is below the microsecond the schedule counts in.
constexpr double PACE_MAX = 1000000;

// Options that take a value, as "--record FILE" or "--record=FILE".
constexpr const char* VALUE_OPTIONS[] = {"--record", "--text", "--udp", "--polarity", "--bias"};

// One row type serves both tables below. Each table fills the other's member with a placeholder,
// and take_gpio_option reads only the member that belongs to the option given.
struct Choice {
    const char* word;
    Polarity polarity;
    GpioBias bias;
};

constexpr Choice POLARITIES[] = {
    {"auto", Polarity::automatic, GpioBias::as_is},
    {"normal", Polarity::normal, GpioBias::as_is},
    {"inverted", Polarity::inverted, GpioBias::as_is},
};

constexpr Choice BIASES[] = {
    {"pull-up", Polarity::automatic, GpioBias::pull_up},
    {"pull-down", Polarity::automatic, GpioBias::pull_down},
    {"disable", Polarity::automatic, GpioBias::disabled},
};

// Exact, case-sensitive match. The result points into the static table, or is null for an unknown
// word.
template <size_t N>
const Choice* find_choice(const Choice (&choices)[N], const char* word) {
    for (const Choice& c : choices)
        if (strcmp(c.word, word) == 0) return &c;
    return nullptr;
}

class Parser {
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    Arguments parse() {
        // The index is a member because take_value_option moves it on when an option's value is
        // the next word.
        for (i_ = 1; i_ < argc_ && a_.request == Request::run; ++i_) take(argv_[i_]);
        if (a_.request == Request::run) check_combination();
        return a_;
    }

private:
    // The first problem stands: later calls find the request already changed and return. Callers
    // may therefore go on checking after a failure.
    void fail(const std::string& problem) {
        if (a_.request != Request::run) return;
        a_.request = Request::usage_error;
        a_.problem = problem;
    }

    void take(const char* arg) {
        // A lone "-" is no device: it goes on to the option tests and fails as unknown.
        if (options_done_ || arg[0] != '-') return take_device(arg);
        if (strcmp(arg, "--") == 0) {
            options_done_ = true;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            a_.request = Request::help;
        } else if (strcmp(arg, "--version") == 0) {
            a_.request = Request::version;
        } else if (strcmp(arg, "--list-gpio") == 0) {
            a_.request = Request::list_gpio;
        } else if (strcmp(arg, "--timestamps") == 0) {
            a_.view.timestamps = true;
        } else if (strcmp(arg, "--watch") == 0) {
            a_.watch = true;
        } else if (strcmp(arg, "--stats") == 0) {
            a_.stats = true;
        } else if (strcmp(arg, "--quiet") == 0) {
            a_.quiet = true;
        } else if (strcmp(arg, "--pace") == 0 || strncmp(arg, "--pace=", 7) == 0) {
            // For a bare "--pace", index 6 is the terminating zero, so the read stays inside the
            // string and null stands for no value.
            take_pace(arg[6] == '=' ? arg + 7 : nullptr);
        } else if (!take_view(arg) && !take_value_option(arg)) {
            fail(std::string("unknown option '") + arg + "'");
        }
    }

    void take_device(const char* arg) {
        if (a_.device != nullptr) return fail(std::string("one DEVICE only, and '") + arg + "' is a second");
        a_.device = arg;
    }

    // Only "--pace=F": a separate word after --pace would be the DEVICE.
    void take_pace(const char* value) {
        // A bare --pace means bus speed, also after an earlier "--pace=2".
        a_.pace = 1;
        if (value == nullptr) return;
        char* end = nullptr;
        // The end pointer exposes trailing text: "2x" stops at the x and is refused. strtod also
        // accepts "nan", which would pass both range comparisons, hence the isfinite test.
        double f = strtod(value, &end);
        if (value[0] == '\0' || *end != '\0' || !isfinite(f) || f <= 0 || f > PACE_MAX)
            return fail(std::string("--pace=F: F is how many times as fast as the bus, a number above 0 and "
                                    "up to 1000000 (such as 2 or 0.5), not '") +
                        value + "'");
        a_.pace = f;
    }

    bool take_view(const char* arg) {
        for (const ViewOption& v : VIEW_OPTIONS) {
            if (strcmp(arg, v.name) != 0) continue;
            // Repeating the same view is accepted; only two different ones clash.
            if (view_option_ != nullptr && strcmp(view_option_, v.name) != 0)
                fail(std::string(view_option_) + " and " + v.name + " are alternatives: choose one");
            view_option_ = v.name;
            a_.view.kind = v.kind;
            a_.view_given = true;
            return true;
        }
        return false;
    }

    bool take_value_option(const char* arg) {
        for (const char* name : VALUE_OPTIONS) {
            size_t n = strlen(name);
            // The character after the name must end the word or be '=', so "--textual" does not
            // match "--text".
            if (strncmp(arg, name, n) != 0 || (arg[n] != '\0' && arg[n] != '=')) continue;
            const char* value = arg[n] == '=' ? arg + n + 1 : nullptr;
            // The next word is taken whatever it looks like: "--record --quiet" records to a file
            // named "--quiet". An empty value after '=' is not null, so "--record=" takes no
            // further word and fails below.
            if (value == nullptr && i_ + 1 < argc_) value = argv_[++i_];
            bool udp = strcmp(name, "--udp") == 0;
            bool gpio = strcmp(name, "--polarity") == 0 || strcmp(name, "--bias") == 0;
            if (value == nullptr || value[0] == '\0') {
                fail(std::string(name) + (udp    ? " needs HOST:PORT"
                                          : gpio ? " needs a choice"
                                                 : " needs a FILE"));
                return true;
            }
            if (gpio) {
                take_gpio_option(name, value);
                return true;
            }
            (udp ? a_.udp_target : strcmp(name, "--record") == 0 ? a_.record_path : a_.text_path) = value;
            return true;
        }
        return false;
    }

    void take_gpio_option(const char* name, const char* value) {
        bool polarity = strcmp(name, "--polarity") == 0;
        const Choice* choice = polarity ? find_choice(POLARITIES, value) : find_choice(BIASES, value);
        if (choice == nullptr)
            return fail(std::string(name) + " takes " +
                        (polarity ? "auto, normal or inverted" : "pull-up, pull-down or disable") +
                        ", not '" + value + "'");
        if (polarity)
            a_.gpio.polarity = choice->polarity;
        else
            a_.gpio.bias = choice->bias;
        // Only the first of these options is kept, for check_combination to name in its message.
        if (a_.gpio_option == nullptr) a_.gpio_option = name;
    }

    void check_combination() {
        if (a_.gpio_option != nullptr &&
            (a_.device == nullptr || strncmp(a_.device, GPIO_PREFIX, strlen(GPIO_PREFIX)) != 0))
            fail(std::string(a_.gpio_option) + " shapes a GPIO line, given as gpio:NAME or gpio:CHIP:OFFSET");
        std::string host, port, reason;
        // The split parts are dropped; the call serves only to refuse a malformed target here,
        // with its reason.
        if (a_.udp_target != nullptr && !split_udp_target(a_.udp_target, &host, &port, &reason)) fail(reason);
        // take_view sets view_given and view_option_ together, so the name is not null here.
        if (a_.watch && a_.view_given && a_.udp_target == nullptr)
            fail(std::string("--watch shows the table instead of lines, so ") + view_option_ +
                 " needs --udp to go anywhere");
        if (a_.text_path == nullptr) return;
        if (a_.watch) fail("--watch shows a live bus, and --text reads saved output: --stats summarises it");
        if (a_.device != nullptr) fail("--text reads saved output instead of a DEVICE: give one of them");
        if (a_.record_path != nullptr) fail("--record records a serial device, and --text reads none");
    }

    int argc_;
    const char* const* argv_;
    int i_ = 1;
    Arguments a_;
    bool options_done_ = false;
    const char* view_option_ = nullptr;
};

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }
