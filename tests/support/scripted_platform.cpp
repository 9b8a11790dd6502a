/*
 * Plays the machine under the monitor: run_program() calls run_monitor(), whose port, console and
 * keyboard calls come back here and act on the global world. An LSR read starts a pass and first
 * applies the script's event for it, so the status returned already shows that event.
 * program_exit() and the pass limit leave the monitor by an exception that run_program() catches.
 * State outlives a run, so a fresh one needs reset_world() first.
 */
#include "scripted_platform.h"

#include <gtest/gtest.h>

#include "monitor.h"
#include "platform.h"
#include "serial_controller.h"

ScriptedWorld world;

namespace {

struct ProgramExit {
    int status;
};

struct PassLimitReached {};

unsigned pass_limit_now = 0;
constexpr uint8_t LSR_TRANSMITTER_IDLE = 0x60;

void begin_pass() {
    ++world.passes;
    // With a limit of 3 the fourth LSR read throws.
    if (world.passes > pass_limit_now) throw PassLimitReached{};
    auto it = world.script.find(world.passes);
    if (it == world.script.end()) return;
    const PassEvent& e = it->second;
    world.fifo.insert(world.fifo.end(), e.arrivals.begin(), e.arrivals.end());
    if (e.key) ++world.keys_waiting;
    if (e.controller_gone) world.gone = true;
}

uint8_t line_status() {
    if (world.gone) return LSR_NO_CONTROLLER;
    if (world.fifo.empty()) return LSR_TRANSMITTER_IDLE;
    return static_cast<uint8_t>(LSR_TRANSMITTER_IDLE | LSR_DATA_READY | world.fifo.front().error_bits);
}

}  // namespace

void reset_world() {
    world = ScriptedWorld{};
    monitor_state = MonitorState{};
}

int run_program(unsigned pass_limit) {
    pass_limit_now = pass_limit;
    try {
        // If this returns normally or hits the limit, exit_status keeps its value, -1 in a fresh
        // world.
        run_monitor();
    } catch (const ProgramExit& e) {
        world.exit_status = e.status;
    } catch (const PassLimitReached&) {
        ADD_FAILURE() << "the program did not end within " << pass_limit << " passes";
    }
    return world.exit_status;
}

int run_paced(const std::vector<Arrival>& arrivals) {
    world.pacing = true;
    world.paced_arrivals = arrivals;
    return run_program();
}

void port_out(uint8_t value, uint16_t port) { world.port_writes.push_back({port, value}); }

uint8_t port_in(uint16_t port) {
    if (port == LSR) {
        world.trace += 'L';
        begin_pass();
        return line_status();
    }
    if (port == RBR) {
        world.trace += 'R';
        if (world.gone) return 0xFF;
        if (world.fifo.empty()) {
            ADD_FAILURE() << "RBR read with no byte waiting";
            return 0;
        }
        uint8_t b = world.fifo.front().byte;
        world.fifo.erase(world.fifo.begin());
        return b;
    }
    ADD_FAILURE() << "read of unexpected port " << port;
    return 0;
}

void console_write_text(const char* text) { world.stdout_bytes += text; }

void stdout_put_byte(uint8_t byte) {
    world.trace += 'S';
    world.stdout_bytes += static_cast<char>(byte);
}

uint16_t take_key() {
    world.trace += 'K';
    if (world.pacing) {
        // Each call delivers one arrival and reports no key; the call after the last one sees the
        // key press. Two arrivals give 0, 0, then 0x1C0D.
        if (world.paced_next < world.paced_arrivals.size()) {
            world.fifo.push_back(world.paced_arrivals[world.paced_next++]);
            return 0;
        }
        if (!world.paced_key_given) {
            world.paced_key_given = true;
            ++world.keys_waiting;
        }
    }
    if (world.keys_waiting == 0) return 0;
    --world.keys_waiting;
    ++world.keys_taken;
    return 0x1C0D;
}

void program_exit(uint8_t status) { throw ProgramExit{status}; }
