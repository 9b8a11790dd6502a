// A GPIO line wired to the bus (through an opto-coupler or a transistor):
// its edges, timed by the kernel at the interrupt, turned into characters
// by the software receiver and handed to the monitor as a UART's would be,
// the ninth bit as a parity-marked byte. A gap in the kernel's event
// numbers (its buffer overflowed) shows as a receive overrun; a character
// with a low stop bit is counted as a framing error and not passed on.
#pragma once

#include <memory>
#include <string>

#include "edge_receiver.h"
#include "gpio_options.h"
#include "input.h"

class GpioLine : public Input {
public:
    // name: "gpio:NAME", "gpio:CHIP:OFFSET" with CHIP as gpiochipN or
    // /dev/gpiochipN.
    GpioLine(const char* name, const GpioOptions& options) : name_(name), options_(options) {}

    bool open(std::string* reason) override;
    // -1 (nothing to wait on) for a while after a read that brought edges.
    int wait_fd() const override;
    long wait_limit_us() const override;
    LineRead read(ReceiveQueue& queue) override;
    // The receiver reads 9-bit frames at the rate of the divisor.
    bool take_line_settings(uint8_t lcr, uint16_t divisor, std::string* reason) override;
    std::string failure() const override;
    uint64_t framing_errors() const override;
    void put_back() override;

private:
    bool find_line(const std::string& wanted, std::string* reason);
    bool find_by_name(const std::string& line_name, std::string* reason);
    bool open_chip_line(const std::string& chip, const std::string& offset, std::string* reason);
    bool request_line(std::string* reason);
    int64_t now_ns() const;
    int64_t unix_us(int64_t event_ns) const;
    bool take_edges();
    LineRead deliver(ReceiveQueue& queue);
    void say_polarity();
    void follow_datagram(uint16_t character);
    bool last_character_due() const;

    const char* name_;
    GpioOptions options_;
    std::string chip_path_;
    unsigned offset_ = 0;
    int chip_fd_ = -1;
    int line_fd_ = -1;
    int64_t start_ns_ = 0;
    bool start_high_ = true;
    uint32_t last_seqno_ = 0;
    int64_t next_read_ns_ = 0;
    int64_t frame_ns_ = 0;
    int64_t last_character_ns_ = 0;  // the stop bit of the last one handed over
    unsigned datagram_taken_ = 0;    // characters of the datagram under way
    unsigned datagram_length_ = 0;   // 0 until its attribute byte came
    std::unique_ptr<EdgeReceiver> receiver_;
    int error_ = 0;
};

// --list-gpio: every chip and its lines (offset, name, free or in use and
// by whom) on out; what could not be read in *problems, one line each.
// False when there is no chip, or one could not be read.
bool list_gpio_lines(std::string* out, std::string* problems);
