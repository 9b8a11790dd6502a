// Instructions the program spends per pass of its polling loop, by what
// the pass did. A pass runs from one LSR read to the next.
#pragma once

#include <stdint.h>

#include <string>

enum class PassKind : uint8_t {
    receive,  // read RBR
    show,     // wrote a byte with INT 21h AH=40h
    idle,     // tested the keyboard with INT 16h AH=01h
};

struct PassClassStats {
    uint64_t passes = 0;
    uint64_t instructions = 0;
    uint64_t max_instructions = 0;

    void add(uint64_t pass_instructions);
    double mean_instructions() const { return passes ? double(instructions) / double(passes) : 0.0; }
};

struct PassStats {
    PassClassStats receive, show, idle;

    void add(PassKind kind, uint64_t pass_instructions);
};

// One line per class: passes, mean and max instructions.
std::string format_pass_stats(const PassStats& stats);
