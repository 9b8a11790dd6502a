// What every input of the Linux edition offers, whatever stands behind it:
// it is opened and checked, tells what to wait on and until when, reads
// what waits into the receive queue without blocking, describes what went
// wrong, and puts back what it changed. An input never ends the run
// itself: it reports failure to its caller.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "receive_queue.h"

enum class LineRead : uint8_t {
    bytes,         // the queue holds new bytes
    nothing_yet,   // nothing waits now; wait on wait_fd()
    ended,         // a capture's last byte has been read
    gone,          // the input failed or hung up; failure() says how
    not_recorded,  // what was read could not be written to the recording
};

// Where an input's raw bytes are copied as they are read (--record); false
// when they could not be written.
using RawBytesTap = bool (*)(const uint8_t* bytes, size_t length);

class Input {
public:
    virtual ~Input() = default;

    // Opens and checks the input. False, with the reason, when it cannot
    // be listened to.
    virtual bool open(std::string* reason) = 0;

    // The descriptor whose readiness means that read() has something; -1
    // while there is none to wait on (wait_limit_us() then says when).
    virtual int wait_fd() const = 0;

    // Microseconds the wait may last before read() must be called anyway
    // (something pending completes by time); -1 for no limit.
    virtual long wait_limit_us() const { return -1; }

    // Reads what waits, without blocking, and appends it to queue.
    virtual LineRead read(ReceiveQueue& queue) = 0;

    // A replayed input hands its bytes to the monitor one at a time, each
    // once the monitor is idle; a live one as they arrive.
    virtual bool replays() const { return false; }
    // The times its bytes are read at tell when they came: true of a live
    // line and of a FIFO written as the bus goes, not of a file read at once.
    virtual bool arrivals_timed() const { return !replays(); }

    // The line settings the monitor programmed (LCR and the divisor latch).
    // False, with the reason, when the input cannot listen that way.
    virtual bool take_line_settings(uint8_t lcr, uint16_t divisor, std::string* reason) {
        (void)lcr;
        (void)divisor;
        (void)reason;
        return true;
    }

    // DTR and RTS as the monitor set them in MCR.
    virtual void take_modem_lines(uint8_t mcr) { (void)mcr; }

    // Why read() answered gone, for a message after the input's name.
    virtual std::string failure() const = 0;

    // Characters dropped because their stop bit was low; only an input
    // that frames characters itself counts them.
    virtual uint64_t framing_errors() const { return 0; }

    // Puts back what open() and the settings changed; safe to call more
    // than once.
    virtual void put_back() {}

    // A live input's raw bytes, as a capture holds them, go to tap as they
    // are read; a replayed one records nothing.
    bool records() const { return !replays(); }
    void record_with(RawBytesTap tap) { record_tap_ = tap; }

protected:
    // Nothing recorded is lost unsaid: false when tap failed.
    bool record(const uint8_t* bytes, size_t length) const {
        return record_tap_ == nullptr || record_tap_(bytes, length);
    }

private:
    RawBytesTap record_tap_ = nullptr;
};
