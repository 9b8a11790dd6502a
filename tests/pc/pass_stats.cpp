/*
 * Adds each pass's instruction count to the totals of its kind and formats the totals as a table.
 * Only sums and maxima are kept, so the mean is worked out at printing.
 */
#include "pass_stats.h"

#include <algorithm>
#include <cstdio>

void PassClassStats::add(uint64_t pass_instructions) {
    ++passes;
    instructions += pass_instructions;
    max_instructions = std::max(max_instructions, pass_instructions);
}

void PassStats::add(PassKind kind, uint64_t pass_instructions) {
    switch (kind) {
        case PassKind::receive:
            receive.add(pass_instructions);
            break;
        case PassKind::show:
            show.add(pass_instructions);
            break;
        case PassKind::idle:
            idle.add(pass_instructions);
            break;
    }
}

std::string format_pass_stats(const PassStats& stats) {
    struct Row {
        const char* name;
        const PassClassStats& c;
    };
    const Row rows[] = {{"receive", stats.receive}, {"show", stats.show}, {"idle", stats.idle}};
    std::string text = "pass     passes  mean instructions  max instructions\n";
    for (const Row& r : rows) {
        char line[96];
        // The widths match the header, and PassStatsGoToStandardError searches for this spacing.
        // With 20-digit counts a line takes 73 characters, so 96 is enough.
        std::snprintf(line, sizeof line, "%-7s %7llu %18.1f %17llu\n", r.name,
                      static_cast<unsigned long long>(r.c.passes), r.c.mean_instructions(),
                      static_cast<unsigned long long>(r.c.max_instructions));
        text += line;
    }
    return text;
}
