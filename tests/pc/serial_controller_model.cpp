/*
 * Emulates the registers of a receive-only serial port, so that a test can see what a program does
 * to it. write() logs each access and stores it in a register; read() answers from those registers
 * or from the FIFO that receive() fills. Bit 7 of LCR decides for both whether offsets 0 and 1
 * mean the divisor latch. A forbidden access does not stop the run: it leaves a message in fault_,
 * where the first one stays.
 */
#include "serial_controller_model.h"

#include <cstdio>

namespace {

// Register offsets from the base; 0 and 1 are the divisor latch while DLAB is set.
enum Offset : uint16_t {
    RBR_THR_DLL = 0,
    IER_DLM = 1,
    IIR_FCR = 2,
    LCR = 3,
    MCR = 4,
    LSR = 5,
    MSR = 6,
    SCR = 7,
};

constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_TRANSMITTER_IDLE = 0x60;  // THR empty and transmitter empty
constexpr uint8_t FLOATING_BUS = 0xFF;

// IIR: bit 0 set means no interrupt pending; bits 6-7 tell the FIFOs are on.
constexpr uint8_t IIR_NONE_PENDING = 0x01;
constexpr uint8_t IIR_FIFOS_ON = 0xC0;

}  // namespace

void PrintTo(const PortWrite& w, std::ostream* os) {
    char text[16];
    std::snprintf(text, sizeof text, "%03Xh=%02Xh", w.port, w.value);
    *os << text;
}

void SerialControllerModel::write(uint16_t port, uint8_t value) {
    // Logged before any decoding, so writes() also shows ports the switch ignores and writes made
    // after remove().
    writes_.push_back({port, value});
    switch (port - BASE) {
        case RBR_THR_DLL:
            if (dlab()) {
                dll_ = value;
            } else if (fault_.empty()) {
                char text[80];
                std::snprintf(text, sizeof text,
                              "the program transmitted: %02Xh written to THR (3F8h, DLAB 0)", value);
                fault_ = text;
            }
            break;
        case IER_DLM:
            (dlab() ? dlm_ : ier_) = value;
            break;
        case IIR_FCR:
            fcr_ = value;
            break;
        case LCR:
            lcr_ = value;
            break;
        case MCR:
            mcr_ = value;
            break;
        case SCR:
            scr_ = value;
            break;
        default:
            break;  // LSR and MSR writes only serve the chip's factory test
    }
}

uint8_t SerialControllerModel::read(uint16_t port) {
    if (!present_) return FLOATING_BUS;
    switch (port - BASE) {
        case RBR_THR_DLL:
            return dlab() ? dll_ : read_rbr();
        case IER_DLM:
            return dlab() ? dlm_ : ier_;
        case IIR_FCR:
            return (fcr_ & 0x01) ? IIR_FIFOS_ON | IIR_NONE_PENDING : IIR_NONE_PENDING;
        case LCR:
            return lcr_;
        case MCR:
            return mcr_;
        case LSR:
            return line_status();
        case MSR:
            return 0x00;
        default:
            return scr_;
    }
}

uint8_t SerialControllerModel::line_status() {
    if (fifo_.empty()) return LSR_TRANSMITTER_IDLE;
    uint8_t errors = head_errors_cleared_ ? 0 : fifo_.front().error_bits;
    // Only the first read for a given head shows its errors: with error_bits 0x04 it gives 0x65,
    // the next one 0x61.
    head_errors_cleared_ = true;
    return LSR_TRANSMITTER_IDLE | LSR_DATA_READY | errors;
}

uint8_t SerialControllerModel::read_rbr() {
    if (fifo_.empty()) {
        if (fault_.empty()) fault_ = "RBR (3F8h) read with no byte waiting";
        return 0;
    }
    uint8_t byte = fifo_.front().byte;
    fifo_.pop_front();
    // The next byte becomes the head with its errors unread; a flag left set would hide them.
    head_errors_cleared_ = false;
    ++bytes_read_;
    return byte;
}
