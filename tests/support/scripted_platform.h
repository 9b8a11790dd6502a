// The platform operations of the tests: a scripted serial controller,
// keyboard and standard output, with a trace of every call the monitor
// makes. Each LSR read starts a pass of the loop.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "traffic_cases.h"

struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite& o) const { return port == o.port && value == o.value; }
};

// What happens in the world as a given pass begins (passes count from 1).
struct PassEvent {
    std::vector<Arrival> arrivals;  // enter the receive FIFO
    bool key = false;               // a key is pressed
    bool controller_gone = false;   // from now on LSR and RBR read 0xFF
};

struct ScriptedWorld {
    std::map<unsigned, PassEvent> script;
    // When pacing: each of paced_arrivals is delivered only once the
    // monitor tests the keyboard, as a capture is delivered, and a key is
    // pressed once all have been delivered.
    bool pacing = false;
    std::vector<Arrival> paced_arrivals;

    // Observed.
    unsigned passes = 0;
    std::vector<PortWrite> port_writes;
    std::string stdout_bytes;
    std::string trace;  // one letter a call: L LSR, R RBR, S shown byte, K keyboard test
    unsigned keys_taken = 0;
    int exit_status = -1;

    // Internal.
    std::vector<Arrival> fifo;
    size_t paced_next = 0;
    bool paced_key_given = false;
    unsigned keys_waiting = 0;
    bool gone = false;
};

extern ScriptedWorld world;

// Fresh world and zeroed monitor state.
void reset_world();

// Runs the traffic as a capture would be delivered; returns the exit status.
int run_paced(const std::vector<Arrival>& arrivals);

// Runs the program to its exit; returns the exit status. Fails the test if
// it takes more than pass_limit passes.
int run_program(unsigned pass_limit = 1000000);
