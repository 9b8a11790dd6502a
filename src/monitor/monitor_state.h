// The whole state of one run of the monitor.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Values of bytes_left besides the 1..16 data bytes an open datagram owes.
constexpr uint8_t MARK_COMMAND = 0xFF;    // transient: the command byte is being rendered
constexpr uint8_t MARK_ATTRIBUTE = 0xFE;  // the next byte is the attribute byte

struct MonitorState {
    uint16_t collision_count;  // datagrams cut short by a command byte; wraps
    uint16_t overrun_count;    // received bytes that came with an overrun; wraps
    // Display text. The 8-bit indices wrap by themselves: text from
    // read_index up to commit_index is ready to show, text from commit_index
    // up to write_index belongs to the datagram still being received.
    uint8_t text_ring[256];
    uint8_t write_index;
    uint8_t read_index;
    uint8_t commit_index;
    uint8_t line_status;  // LSR as read at the start of this pass
    uint8_t rx_byte;      // RBR as read in this pass
    uint8_t bytes_left;   // 0 idle, MARK_*, or data bytes still owed
    // Datagrams dropped whole because the ring had no room for their text;
    // wraps. While datagram_dropped is set, the open datagram is still
    // followed to its end, but none of its text is written.
    uint16_t ring_overflow_count;
    uint8_t datagram_dropped;
};

// The 8-bit indices wrap on a ring of exactly 256 bytes; the framer relies
// on it instead of bound checks.
static_assert(sizeof(MonitorState::text_ring) == 256, "the ring must match the 8-bit indices");
static_assert(offsetof(MonitorState, text_ring) == 4, "counters first, then the ring");
static_assert(offsetof(MonitorState, bytes_left) == 4 + 256 + 5, "indices and framer state follow the ring");
static_assert(sizeof(MonitorState) <= 270, "the state record stays small");

extern MonitorState monitor_state;
