// The 16550 registers as the UART façade presents them over the host
// line's queue of received bytes, without a program around them.
#include <gtest/gtest.h>

#include "inputs/host_line.h"
#include "platform.h"
#include "serial_controller.h"

namespace {

// A controller shows an overrun once: the LSR read that shows it clears
// it, while the byte after the loss waits in RBR. A monitor that looks at
// LSR twice before taking the byte counts the loss once.
TEST(UartFacade, OverrunShowsInOneLineStatusReadOnly) {
    ReceiveQueue& queue = host_line.queue;
    queue.clear();
    queue.push(0x25, LSR_PARITY_ERROR | LSR_OVERRUN_ERROR);
    queue.push(0x07, 0);
    queue.release_all();

    constexpr uint8_t SEEN = LSR_DATA_READY | LSR_OVERRUN_ERROR;
    EXPECT_EQ(port_in(LSR) & SEEN, SEEN);
    EXPECT_EQ(port_in(LSR) & SEEN, LSR_DATA_READY);
    EXPECT_EQ(port_in(RBR), 0x25);
    EXPECT_EQ(port_in(LSR) & SEEN, LSR_DATA_READY);
    EXPECT_EQ(port_in(RBR), 0x07);
    EXPECT_EQ(port_in(LSR) & SEEN, 0);
}

}  // namespace
