// The emulated PC's first serial port: an 8250/16550 at 3F8h as a program
// sees it through IN and OUT. It never transmits and has no clock: bytes
// enter the receive FIFO when the scenario says they have arrived.
#pragma once

#include <stdint.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "traffic_cases.h"

struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite& o) const { return port == o.port && value == o.value; }
};

void PrintTo(const PortWrite& w, std::ostream* os);

class SerialControllerModel {
public:
    static constexpr uint16_t BASE = 0x3F8;
    static bool decodes(uint32_t port) { return port >= BASE && port < BASE + 8; }

    void receive(const Arrival& arrival) { fifo_.push_back(arrival); }
    bool fifo_empty() const { return fifo_.empty(); }

    // From now on nothing answers at the base: every read gives the
    // floating bus's 0xFF.
    void remove() { present_ = false; }

    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port);

    const std::vector<PortWrite>& writes() const { return writes_; }
    unsigned long bytes_read() const { return bytes_read_; }
    // Set by the first access no program of ours may make; empty until then.
    const std::string& fault() const { return fault_; }

private:
    bool dlab() const { return lcr_ & 0x80; }
    uint8_t line_status();
    uint8_t read_rbr();

    std::deque<Arrival> fifo_;
    // A byte's parity, framing and break bits show in LSR while it is at
    // the head of the FIFO, until an LSR read clears them.
    bool head_errors_cleared_ = false;
    bool present_ = true;
    uint8_t ier_ = 0, fcr_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
    uint8_t dll_ = 0, dlm_ = 0;
    std::vector<PortWrite> writes_;
    unsigned long bytes_read_ = 0;
    std::string fault_;
};
