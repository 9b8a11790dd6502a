// The command line of quayscope. Parsing only: nothing is opened here.
#pragma once

#include <stdint.h>

#include <string>

#include "inputs/gpio_options.h"
#include "view_lines.h"

enum class Request : uint8_t { run, help, version, usage_error, list_gpio };

struct Arguments {
    Request request = Request::run;
    const char* device = nullptr;  // nullptr: the default port, unless text_path is given
    ViewSettings view;
    const char* record_path = nullptr;
    const char* text_path = nullptr;
    const char* udp_target = nullptr;  // HOST:PORT, checked for form here
    double pace = 0;                   // --pace[=F]: F, 1 without it; 0: as fast as it can be read
    bool view_given = false;
    GpioOptions gpio;
    const char* gpio_option = nullptr;  // the first of --polarity and --bias given
    bool quiet = false;                 // no banner and no report
    bool watch = false;                 // the live table on the terminal instead of lines
    bool stats = false;                 // the summary after the report
    std::string problem;                // for usage_error
};

Arguments parse_arguments(int argc, const char* const* argv);
