// The monitor: frames the bus's bytes into display text and runs the one
// polling loop. It reaches the world only through the platform operations.
#pragma once

#include <stdint.h>

#include "monitor_state.h"

// One framer step for a byte that came with LSR data-ready set.
void frame_received_byte(uint8_t line_status, uint8_t rx_byte);

// Shows one byte of committed text; false when none is waiting.
bool show_next_char();

void setup_serial_line();
void print_report();

// The program: banner, line set-up, listening until a key, report, exit.
// C linkage, so that a platform's start-up code can call it by name.
extern "C" [[noreturn]] void run_monitor();
