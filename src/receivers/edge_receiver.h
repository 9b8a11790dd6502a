// A UART in software: edges of the bus line in, 9-bit characters out.
// SeaTalk's frame is a start bit, 8 data bits low bit first, the ninth
// (command) bit and a stop bit. Each bit is sampled at its middle, timed
// from the start bit's falling edge and taken up again at every edge
// inside the character, with the sender's bit time as learnt from the
// frames before, so that a sender a few percent off and edges jittered by
// tens of microseconds still read right. No system calls:
// times are whatever clock the edges carry, in nanoseconds.
#pragma once

#include <stdint.h>

enum class Polarity : uint8_t {
    automatic,  // the level the line rests at is idle
    normal,     // the line idles high, as the bus does
    inverted,   // the line idles low (an opto-coupler or transistor between)
};

struct ReceivedCharacter {
    uint16_t bits;    // the data byte, and the ninth bit as bit 8
    bool overrun;     // characters were lost just before this one
    int64_t time_ns;  // when its stop bit was sampled
};

class EdgeReceiver {
public:
    // Bits of one frame: start, 8 data, the ninth, stop.
    static constexpr unsigned FRAME_BITS = 11;
    // A level held this many bit times cannot lie inside a frame: the
    // line is at rest.
    static constexpr unsigned REST_BITS = 11;
    static constexpr unsigned QUEUE_CAPACITY = 128;

    // baud: 1 or more.
    EdgeReceiver(uint32_t baud, Polarity polarity);

    // The line's level when listening began, at time t. Until the line has
    // rested REST_BITS at idle, nothing is taken: a frame under way then
    // would be read from its middle.
    void start(int64_t t_ns, bool high);

    // An edge at time t; high is the line's level after it. A pulse
    // shorter than a quarter bit is a glitch and is ignored.
    void edge(int64_t t_ns, bool high);

    // Edges were lost before the next one: the frame under way is given
    // up, the line hunted for rest again, and the next character shows
    // the loss.
    void lost_edges();

    // No edge came before now: completes what time alone completes (the
    // last character of a datagram ends on high bits, with no edge after
    // its stop bit).
    void advance(int64_t now_ns);

    // The time at which advance() completes what is pending, always later
    // than the last advance(); INT64_MAX when nothing waits on time.
    int64_t deadline_ns() const;

    bool has_character() const { return head_ != tail_; }
    ReceivedCharacter take_character();

    // Characters whose stop bit was low: counted, not passed on.
    uint64_t framing_errors() const { return framing_errors_; }

    // With Polarity::automatic, once the line has rested: true the first
    // time it is asked, with *idle_high the level it rests at.
    bool take_polarity_found(bool* idle_high);
    bool polarity_known() const { return polarity_known_; }
    bool idle_high() const { return !invert_; }

private:
    enum class Phase : uint8_t { hunting, idle, frame };

    bool mark() const { return high_ != invert_; }
    int64_t sample_time(unsigned bit) const;
    void pass_time(int64_t t_ns);
    void sample_frame(int64_t t_ns);
    void commit(int64_t t_ns, bool high);
    void finish_frame();
    void put(uint16_t bits, int64_t time_ns);
    void learn_bit_time(int64_t t_ns);

    // Edges this many bits or more after the start edge teach the bit time.
    static constexpr unsigned LEARNING_BITS = 4;

    double nominal_bit_ns_;
    double bit_ns_;  // as learnt
    // The nominal rate counts as this many bits already seen, so that the
    // first frames' jitter cannot swing the bit time.
    static constexpr double PRIOR_BITS = 350;
    double learnt_span_ns_;
    double learnt_bits_;
    int64_t frame_start_ns_ = 0;
    int64_t glitch_ns_;
    int64_t rest_ns_;
    bool polarity_known_;
    bool polarity_found_ = false;
    bool invert_;

    Phase phase_ = Phase::hunting;
    bool started_ = false;
    bool high_ = true;  // the line's level since level_since_
    int64_t level_since_ = 0;
    int64_t last_time_ = 0;    // the latest time seen
    bool take_level_ = false;  // after lost edges: the next edge sets the level
    bool overrun_ = false;

    bool tentative_ = false;  // an edge not yet known to be no glitch
    int64_t tentative_time_ = 0;
    bool tentative_high_ = false;

    int64_t reference_ns_ = 0;  // the edge the sample times count from
    unsigned reference_bit_ = 0;
    unsigned next_bit_ = 0;
    uint16_t bits_ = 0;

    ReceivedCharacter queue_[QUEUE_CAPACITY];
    unsigned head_ = 0;
    unsigned tail_ = 0;
    uint64_t framing_errors_ = 0;
};
