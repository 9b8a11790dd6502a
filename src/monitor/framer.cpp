// The datagram framer and the text ring it fills.
#include "monitor.h"
#include "platform.h"
#include "serial_controller.h"

MonitorState monitor_state;

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Text of one rendered byte: two hex digits and a space. A command byte
// also brings the CR LF that starts its line.
constexpr uint8_t BYTE_TEXT_LENGTH = 3;
constexpr uint8_t LINE_BREAK_LENGTH = 2;

// Text written but not yet shown, the open datagram's included. One slot
// always stays free, so that a full ring never looks empty: 255 can wait.
constexpr uint8_t RING_CAPACITY = 255;

bool ring_has_room(const MonitorState& s, uint8_t length) {
    uint8_t used = static_cast<uint8_t>(s.write_index - s.read_index);
    return used <= RING_CAPACITY - length;
}

// Makes room for the open datagram's next text, or drops the datagram whole
// when the reader is too far behind: shown text is never overwritten.
bool reserve_text(MonitorState& s, uint8_t length) {
    if (s.datagram_dropped) return false;
    if (ring_has_room(s, length)) return true;
    s.write_index = s.commit_index;
    s.datagram_dropped = 1;
    ++s.ring_overflow_count;
    return false;
}

// The index is kept in a local so that each store wraps in a register.
void render_byte(MonitorState& s, uint8_t byte) {
    uint8_t w = s.write_index;
    s.text_ring[w++] = hex_digits[byte >> 4];
    s.text_ring[w++] = hex_digits[byte & 0x0F];
    s.text_ring[w++] = ' ';
    s.write_index = w;
}

void start_datagram(MonitorState& s) {
    if (s.bytes_left != 0) {
        s.write_index = s.commit_index;
        ++s.collision_count;
    }
    s.datagram_dropped = 0;
    s.bytes_left = MARK_COMMAND;
    // Room for the command byte's text too, so that a line never starts
    // in the ring without its first byte.
    if (reserve_text(s, LINE_BREAK_LENGTH + BYTE_TEXT_LENGTH)) {
        uint8_t w = s.write_index;
        s.text_ring[w++] = '\r';
        s.text_ring[w++] = '\n';
        s.write_index = w;
    }
}

}  // namespace

void frame_received_byte(uint8_t line_status, uint8_t rx_byte) {
    MonitorState& s = monitor_state;
    if (line_status & LSR_OVERRUN_ERROR) ++s.overrun_count;

    // The line expects a parity bit of 0, so only a command byte, the one
    // with its ninth bit set, arrives with a parity error.
    if (line_status & LSR_PARITY_ERROR) {
        start_datagram(s);
    } else if (s.bytes_left == MARK_ATTRIBUTE) {
        // Rendering this byte below takes one off: (attribute & 0x0F) + 1 data bytes remain.
        s.bytes_left = static_cast<uint8_t>((rx_byte & 0x0F) + 2);
    }
    // bytes_left 0: an idle byte between datagrams, or the tail of one
    // that was under way before the monitor started.
    if (s.bytes_left == 0) return;

    if (reserve_text(s, BYTE_TEXT_LENGTH)) render_byte(s, rx_byte);
    if (--s.bytes_left == 0) s.commit_index = s.write_index;
}

bool show_next_char() {
    MonitorState& s = monitor_state;
    if (s.read_index == s.commit_index) return false;
    stdout_put_byte(s.text_ring[s.read_index++]);
    return true;
}
