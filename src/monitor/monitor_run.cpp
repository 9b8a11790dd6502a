// The program from start to end: banner, line set-up, the polling loop and
// the report.
#include "monitor.h"
#include "platform.h"
#include "serial_controller.h"

namespace {

constexpr char BANNER[] = "Quayscope Rev. 1.01\r\n";
constexpr char COLLISION_FORMAT[] = "\r\nSeatalk Collisions : %5u";
constexpr char OVERRUN_FORMAT[] = "\r\nUART Overrun Errors: %5u";
constexpr char RING_OVERFLOW_FORMAT[] = "\r\nText Ring Overflows: %5u";
constexpr char NO_CONTROLLER_TEXT[] = "\r\nNo serial controller answers at 3F8h\r\n";

struct RegisterWrite {
    uint16_t port;
    uint8_t value;
};

// Nothing clears DLAB before the IER write: on a controller left with
// DLAB set, that zero lands in DLM, which is written again below.
constexpr RegisterWrite LINE_SETUP[] = {
    {IER, 0x00},  // polled: no controller interrupts
    {FCR, FCR_FIFO_ON},
    {LCR, LCR_DLAB},
    {DLL, BAUD_DIVISOR & 0xFF},
    {DLM, BAUD_DIVISOR >> 8},
    {LCR, LCR_8_SPACE_1},
    {MCR, MCR_DTR_RTS_OUT1_OUT2},
    {LSR, 0x00},
};

constexpr uint8_t EXIT_NORMAL = 0;
constexpr uint8_t EXIT_NO_CONTROLLER = 1;

[[noreturn]] void end_without_controller() {
    console_write_text(NO_CONTROLLER_TEXT);
    program_exit(EXIT_NO_CONTROLLER);
}

// The polling loop. Each pass frames one received byte, or else shows one
// byte of committed text, or else tests the keyboard once. The first pass
// uses the status that run_monitor read to check for the controller.
// Returns false when the controller went away while listening.
bool listen_until_key() {
    MonitorState& s = monitor_state;
    for (uint8_t status = s.line_status;; status = s.line_status = port_in(LSR)) {
        // At 4800 baud a byte comes every 2 ms, and the loop passes idle
        // many times in between: that path is kept straight.
        if (__builtin_expect(status & LSR_DATA_READY, 0)) {
            // All ones has the parity-error bit set too: data bytes need no extra test.
            if ((status & LSR_PARITY_ERROR) && status == LSR_NO_CONTROLLER) return false;
            s.rx_byte = port_in(RBR);
            frame_received_byte(status, s.rx_byte);
        } else if (!show_next_char()) {
            if (take_key() != 0) return true;
        }
    }
}

}  // namespace

void setup_serial_line() {
    for (const RegisterWrite& w : LINE_SETUP) port_out(w.value, w.port);
}

void print_report() {
    print_unsigned_field(COLLISION_FORMAT, monitor_state.collision_count);
    print_unsigned_field(OVERRUN_FORMAT, monitor_state.overrun_count);
    // Only a run that lost text says so, so that the usual report stays two lines.
    if (monitor_state.ring_overflow_count != 0)
        print_unsigned_field(RING_OVERFLOW_FORMAT, monitor_state.ring_overflow_count);
}

void run_monitor() {
    console_write_text(BANNER);
    setup_serial_line();
    // An empty I/O address would look like an endless stream of bytes and
    // the key would never be tested: check before listening.
    monitor_state.line_status = port_in(LSR);
    if (monitor_state.line_status == LSR_NO_CONTROLLER) end_without_controller();

    bool key_pressed = listen_until_key();
    print_report();
    if (!key_pressed) end_without_controller();
    program_exit(EXIT_NORMAL);
}
