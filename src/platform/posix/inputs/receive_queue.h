// Received bytes waiting for RBR, each with the LSR error bits it came
// with. The bytes from head up to released are what the controller shows;
// a live line releases each byte as it is read, a capture one at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct QueuedByte {
    uint8_t byte;
    uint8_t error_bits;
};

struct ReceiveQueue {
    // One read's worth of decoded bytes; a read of n raw bytes decodes to
    // at most n + 1 (a marking left open by the previous read).
    static constexpr size_t CAPACITY = 65536 + 1;
    QueuedByte entries[CAPACITY];
    size_t head = 0;
    size_t released = 0;
    size_t tail = 0;

    bool shows_byte() const { return head < released; }
    bool all_taken() const { return head == tail; }

    void clear() { head = released = tail = 0; }
    void push(uint8_t byte, uint8_t error_bits) { entries[tail++] = {byte, error_bits}; }
    void release_all() { released = tail; }
    void release_one() {
        if (released < tail) ++released;
    }
    QueuedByte& front() { return entries[head]; }
    void pop() { ++head; }
};
