#include "edge_receiver.h"

namespace {

constexpr int64_t NS_PER_S = 1000000000;
constexpr int64_t NO_DEADLINE = INT64_MAX;

}  // namespace

EdgeReceiver::EdgeReceiver(uint32_t baud, Polarity polarity)
    : nominal_bit_ns_(static_cast<double>(NS_PER_S) / baud),
      bit_ns_(nominal_bit_ns_),
      learnt_span_ns_(nominal_bit_ns_ * PRIOR_BITS),
      learnt_bits_(PRIOR_BITS),
      glitch_ns_(NS_PER_S / (4 * static_cast<int64_t>(baud))),
      rest_ns_(REST_BITS * NS_PER_S / baud),
      polarity_known_(polarity != Polarity::automatic),
      invert_(polarity == Polarity::inverted) {}

void EdgeReceiver::start(int64_t t_ns, bool high) {
    started_ = true;
    high_ = high;
    level_since_ = last_time_ = t_ns;
    phase_ = Phase::hunting;
}

// The middle of bit, counted from the edge last taken up.
int64_t EdgeReceiver::sample_time(unsigned bit) const {
    double half_bits = 2.0 * (bit - reference_bit_) + 1;
    return reference_ns_ + static_cast<int64_t>(half_bits * bit_ns_ / 2);
}

// The sender's bit time, learnt from where the edges inside frames fall:
// timed from the start edge, several bits at a time, so that the jitter of
// single edges averages out over the frames. Kept within a few percent of
// the nominal rate, whatever the edges say.
void EdgeReceiver::learn_bit_time(int64_t t_ns) {
    constexpr double KEEP = 0.98;
    constexpr double LIMIT = 0.06;
    learnt_span_ns_ = learnt_span_ns_ * KEEP + static_cast<double>(t_ns - frame_start_ns_);
    learnt_bits_ = learnt_bits_ * KEEP + next_bit_;
    double learnt = learnt_span_ns_ / learnt_bits_;
    double low = nominal_bit_ns_ * (1 - LIMIT);
    double high = nominal_bit_ns_ * (1 + LIMIT);
    bit_ns_ = learnt < low ? low : learnt > high ? high : learnt;
}

void EdgeReceiver::put(uint16_t bits, int64_t time_ns) {
    unsigned next = (tail_ + 1) % QUEUE_CAPACITY;
    if (next == head_) {
        // Nobody took the characters in time: the next one shows the loss.
        overrun_ = true;
        return;
    }
    queue_[tail_] = {bits, overrun_, time_ns};
    overrun_ = false;
    tail_ = next;
}

ReceivedCharacter EdgeReceiver::take_character() {
    ReceivedCharacter c = queue_[head_];
    head_ = (head_ + 1) % QUEUE_CAPACITY;
    return c;
}

void EdgeReceiver::finish_frame() {
    phase_ = Phase::idle;
    constexpr uint16_t STOP_BIT = 1u << (FRAME_BITS - 1);
    if (!(bits_ & STOP_BIT)) {
        ++framing_errors_;
        return;
    }
    put(static_cast<uint16_t>((bits_ >> 1) & 0x1FF), sample_time(FRAME_BITS - 1));
}

// The samples that fall before t, all at the level the line holds now.
void EdgeReceiver::sample_frame(int64_t t_ns) {
    while (phase_ == Phase::frame && sample_time(next_bit_) < t_ns) {
        if (mark()) bits_ = static_cast<uint16_t>(bits_ | 1u << next_bit_);
        ++next_bit_;
        // A start bit that is high at its middle was a spike: no frame.
        if (next_bit_ == 1 && mark())
            phase_ = Phase::idle;
        else if (next_bit_ == FRAME_BITS)
            finish_frame();
    }
}

// Time passes up to t with the line at its level.
void EdgeReceiver::pass_time(int64_t t_ns) {
    if (phase_ == Phase::frame) sample_frame(t_ns);
    if (phase_ != Phase::hunting || t_ns - level_since_ < rest_ns_) return;
    if (!polarity_known_) {
        polarity_known_ = polarity_found_ = true;
        invert_ = !high_;
    }
    if (mark()) phase_ = Phase::idle;
}

void EdgeReceiver::commit(int64_t t_ns, bool high) {
    pass_time(t_ns);
    if (high == high_) return;
    high_ = high;
    level_since_ = t_ns;
    if (phase_ == Phase::idle && !mark()) {
        phase_ = Phase::frame;
        frame_start_ns_ = reference_ns_ = t_ns;
        reference_bit_ = next_bit_ = 0;
        bits_ = 0;
    } else if (phase_ == Phase::frame) {
        // The edge starts the bit not yet sampled: time from it.
        if (next_bit_ >= LEARNING_BITS) learn_bit_time(t_ns);
        reference_ns_ = t_ns;
        reference_bit_ = next_bit_;
    }
}

void EdgeReceiver::edge(int64_t t_ns, bool high) {
    if (!started_) start(t_ns, !high);
    if (t_ns < last_time_) {
        // The clock was set back: what is under way cannot be timed.
        tentative_ = false;
        phase_ = Phase::hunting;
        take_level_ = true;
    }
    last_time_ = t_ns;
    if (take_level_) {
        take_level_ = false;
        high_ = high;
        level_since_ = t_ns;
        return;
    }
    if (tentative_) {
        tentative_ = false;
        if (t_ns - tentative_time_ >= glitch_ns_) commit(tentative_time_, tentative_high_);
    } else if (high == high_) {
        return;
    }
    if (high != high_) {
        tentative_ = true;
        tentative_time_ = t_ns;
        tentative_high_ = high;
    }
}

void EdgeReceiver::lost_edges() {
    tentative_ = false;
    phase_ = Phase::hunting;
    take_level_ = true;
    overrun_ = true;
}

void EdgeReceiver::advance(int64_t now_ns) {
    if (!started_) return;
    if (tentative_) {
        if (now_ns - tentative_time_ < glitch_ns_) {
            pass_time(tentative_time_);
            return;
        }
        tentative_ = false;
        commit(tentative_time_, tentative_high_);
    }
    pass_time(now_ns);
}

int64_t EdgeReceiver::deadline_ns() const {
    if (!started_ || take_level_) return NO_DEADLINE;
    if (tentative_) return tentative_time_ + glitch_ns_;
    switch (phase_) {
        case Phase::hunting:
            // A line held at space waits for its next edge.
            if (polarity_known_ && !mark()) return NO_DEADLINE;
            return level_since_ + rest_ns_;
        case Phase::frame:
            // pass_time takes the samples strictly before its time.
            return sample_time(FRAME_BITS - 1) + 1;
        case Phase::idle:
            break;
    }
    return NO_DEADLINE;
}

bool EdgeReceiver::take_polarity_found(bool* idle_high) {
    if (!polarity_found_) return false;
    polarity_found_ = false;
    *idle_high = !invert_;
    return true;
}
