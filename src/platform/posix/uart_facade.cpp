// port_out and port_in: the 16550 registers that the monitor programs and
// polls, presented on top of the host line. Register writes become termios
// settings and modem lines; LSR and RBR read the queue of decoded bytes.
#include "inputs/host_line.h"
#include "inputs/line_settings.h"
#include "platform.h"
#include "run_end.h"
#include "serial_controller.h"

namespace {

// The transmitter holding and shift registers are empty: nothing is ever
// sent. With them LSR also never reads 0xFF, which means "no controller".
constexpr uint8_t LSR_TRANSMITTER_IDLE = 0x60;

LineRegisters registers;

}  // namespace

void port_out(uint8_t value, uint16_t port) {
    LineRegisters::Effect effect = registers.write(port, value);
    Input& input = *host_line.input;
    if (effect == LineRegisters::Effect::line) {
        std::string reason;
        if (!input.take_line_settings(registers.lcr, registers.divisor(), &reason))
            end_with_failure("%s: %s", host_line.name, reason.c_str());
    }
    if (effect == LineRegisters::Effect::modem_lines) input.take_modem_lines(registers.mcr);
}

uint8_t port_in(uint16_t port) {
    ReceiveQueue& queue = host_line.queue;
    if (port == LSR) {
        if (!queue.shows_byte()) return LSR_TRANSMITTER_IDLE;
        QueuedByte& next = queue.front();
        uint8_t status = static_cast<uint8_t>(LSR_TRANSMITTER_IDLE | LSR_DATA_READY | next.error_bits);
        // Reading LSR clears the overrun bit; the parity bit belongs to the byte.
        if (next.error_bits & LSR_OVERRUN_ERROR) next.error_bits &= static_cast<uint8_t>(~LSR_OVERRUN_ERROR);
        return status;
    }
    if (port == RBR && !registers.divisor_latch_selected() && queue.shows_byte()) {
        uint8_t byte = queue.front().byte;
        queue.pop();
        return byte;
    }
    return 0;
}
