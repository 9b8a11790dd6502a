// A PC that runs a real-mode .COM program on the unicorn CPU emulator,
// with DOS and the BIOS reduced to the calls the monitor may make, an
// 8250/16550 at 3F8h and a keyboard, all driven by a scenario. Anything
// else the program does fails the run.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "pass_stats.h"
#include "serial_controller_model.h"
#include "traffic_cases.h"

enum class Processor { i386_or_later, i8086, i80286 };
enum class DosVersion { dos_1, dos_5 };

// Keystrokes as INT 16h AH=00h returns them in AX: scan code and character.
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_CTRL_BREAK_0000 = 0x0000;  // what some BIOSes store for Ctrl-Break

// What happens in the world as pass n of the program's loop begins, that
// is at its nth LSR read (passes count from 1).
struct PassEvent {
    std::vector<Arrival> arrivals;  // enter the receive FIFO, back to back
    std::vector<uint16_t> keys;     // enter the keyboard buffer
};

struct Scenario {
    std::string command_tail;  // at PSP:80h, up to 126 characters
    std::map<unsigned, PassEvent> at_pass;
    // Paced arrivals, as a capture is delivered: each enters the FIFO when
    // the program tests the keyboard with the FIFO empty.
    std::vector<Arrival> paced;
    // Pressed at the first keyboard test once every arrival, paced or at a
    // pass, has been delivered: by then all their text has been shown.
    bool key_once_shown = false;
    uint16_t key_once_shown_code = KEY_ENTER;
    // 0: the controller answers throughout; n: LSR (and every other
    // register) reads 0xFF from pass n on, 1 meaning no controller at all.
    unsigned controller_gone_at_pass = 0;
    DosVersion dos = DosVersion::dos_5;
    Processor processor = Processor::i386_or_later;
};

// The paced delivery of a capture, ended by key once all is shown.
Scenario paced_scenario(const std::vector<Arrival>& arrivals, uint16_t key = KEY_ENTER);

struct RunOptions {
    // 0: a bound worked out from the scenario's size.
    uint64_t instruction_limit = 0;
    bool pass_stats = false;  // counting costs a callback per instruction
    uint32_t garbage_seed = 0x2F6B1D37;
};

enum class ExitCall { none, int21_4c, int20 };

void PrintTo(ExitCall call, std::ostream* os);

struct RunResult {
    std::string failure;  // what the harness found wrong; empty when nothing
    ExitCall exit_call = ExitCall::none;
    int exit_status = -1;  // AL of INT 21h AH=4Ch; 0 for INT 20h, which reports none
    std::string stdout_bytes;
    std::vector<PortWrite> port_writes;
    unsigned passes = 0;
    unsigned keys_taken = 0;  // by INT 16h AH=00h
    size_t keys_left = 0;     // still in the keyboard buffer at the end
    PassStats pass_stats;     // filled when RunOptions::pass_stats
};

RunResult run_com(const std::vector<uint8_t>& image, const Scenario& scenario,
                  const RunOptions& options = {});

// The file's bytes; false with a message in error when it cannot be read.
bool read_binary_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
