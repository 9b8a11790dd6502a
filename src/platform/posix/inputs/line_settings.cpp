/*
 * Translates between a 16550's registers and termios. LineRegisters keeps what the monitor writes
 * and says when a write changes the line or the modem lines; the divisor then becomes a termios
 * speed and LCR the remaining flags. Once the settings were applied, refused_settings compares
 * those wanted with those in force and words the differences.
 */
#include "line_settings.h"

#include <string>

namespace {

struct StandardSpeed {
    unsigned baud;
    speed_t speed;
};

constexpr StandardSpeed STANDARD_SPEEDS[] = {
    {50, B50},     {75, B75},       {110, B110},     {150, B150},     {300, B300},
    {600, B600},   {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// 0 stands for a speed outside the table, which describe_speed words as unknown.
unsigned baud_of(speed_t speed) {
    for (const StandardSpeed& s : STANDARD_SPEEDS)
        if (s.speed == speed) return s.baud;
    return 0;
}

tcflag_t character_size(uint8_t lcr) {
    constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    // The masked bits index the table directly: 0 gives CS5 and 3 gives CS8.
    return SIZES[lcr & LCR_WORD_LENGTH];
}

// PARENB, PARODD and CMSPAR as the 16550 combines enable, even-select and
// stick: stick parity is termios's CMSPAR, with PARODD choosing mark.
tcflag_t parity_flags(uint8_t lcr) {
    if (!(lcr & LCR_PARITY_ENABLE)) return 0;
    tcflag_t flags = PARENB;
    if (!(lcr & LCR_EVEN_PARITY)) flags |= PARODD;
    // With enable and stick set but even clear the result is PARENB, PARODD and CMSPAR, mark
    // parity; setting even as well drops PARODD and gives space parity.
    if (lcr & LCR_STICK_PARITY) flags |= CMSPAR;
    return flags;
}

std::string describe_parity(tcflag_t cflag) {
    if (!(cflag & PARENB)) return "no parity";
    bool odd = cflag & PARODD;
    if (cflag & CMSPAR) return odd ? "mark parity (CMSPAR)" : "space parity (CMSPAR)";
    return odd ? "odd parity" : "even parity";
}

std::string describe_size(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return "5 data bits";
        case CS6:
            return "6 data bits";
        case CS7:
            return "7 data bits";
        default:
            return "8 data bits";
    }
}

std::string describe_stop_bits(tcflag_t cflag) { return cflag & CSTOPB ? "2 stop bits" : "1 stop bit"; }

std::string describe_speed(const termios& t) {
    unsigned baud = baud_of(cfgetispeed(&t));
    return baud != 0 ? std::to_string(baud) + " baud" : "an unknown speed";
}

void add(std::string* list, const std::string& item) {
    if (!list->empty()) *list += " and ";
    *list += item;
}

}  // namespace

bool LineRegisters::divisor_latch_selected() const { return lcr & LCR_DLAB; }

LineRegisters::Effect LineRegisters::write(uint16_t port, uint8_t value) {
    switch (port) {
        case DLL:  // also THR, which nothing is ever sent through
            // The divisor's low byte shares this port with the data register, so the byte is kept
            // only while the latch is selected. IER and the high byte share the next port in the
            // same way.
            if (divisor_latch_selected()) dll = value;
            return Effect::none;
        case IER:
            (divisor_latch_selected() ? dlm : ier) = value;
            return Effect::none;
        case LCR:
            lcr = value;
            // A write that selects the latch reports nothing, as the divisor is about to change.
            // With LCR 0x83, the two divisor bytes and then LCR 0x03, only the last write reports
            // Effect::line, when divisor and format are both complete.
            return divisor_latch_selected() ? Effect::none : Effect::line;
        case MCR:
            mcr = value;
            return Effect::modem_lines;
        default:
            return Effect::none;
    }
}

bool speed_for_divisor(uint16_t divisor, speed_t* speed, unsigned* baud) {
    // The division must be exact, so that no rounded speed is passed off as the one asked for.
    // With a UART_CLOCK of 1843200, divisor 24 gives 4800; 7 leaves a remainder and is refused; 5
    // gives 23040 exactly but fails below, as the table lacks it. On false, neither output is
    // written.
    if (divisor == 0 || UART_CLOCK % (16u * divisor) != 0) return false;
    unsigned wanted = UART_CLOCK / (16u * divisor);
    for (const StandardSpeed& s : STANDARD_SPEEDS) {
        if (s.baud == wanted) {
            *speed = s.speed;
            *baud = wanted;
            return true;
        }
    }
    return false;
}

termios line_termios(const termios& base, uint8_t lcr) {
    termios t = base;
    // Raw input, except that a byte with a parity or framing error arrives
    // as 0xFF 0x00 X and a plain 0xFF as 0xFF 0xFF. A break is dropped
    // rather than delivered as a 0x00 that would look like a command byte.
    t.c_iflag &= ~(IGNPAR | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_iflag |= INPCK | PARMRK | IGNBRK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    // The speed bits are not in this mask, so base's speed carries over and has to be set
    // separately.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // CLOCAL makes the terminal ignore carrier, which a bus adapter may not supply; CREAD turns
    // the receiver on.
    t.c_cflag |= character_size(lcr) | parity_flags(lcr) | CLOCAL | CREAD;
    if (lcr & LCR_TWO_STOP_BITS) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Needed because tcsetattr reports success when it could make any of the changes. An empty result
// means that speed, size, stop bits and parity all took effect; otherwise both texts list the same
// settings in the same order. A driver that drops CMSPAR from mark parity yields "mark parity
// (CMSPAR)" against "odd parity".
std::string refused_settings(const termios& wanted, const termios& got, std::string* instead) {
    std::string refused;
    instead->clear();
    if (cfgetispeed(&wanted) != cfgetispeed(&got) || cfgetospeed(&wanted) != cfgetospeed(&got)) {
        add(&refused, describe_speed(wanted));
        add(instead, describe_speed(got));
    }
    if ((wanted.c_cflag & CSIZE) != (got.c_cflag & CSIZE)) {
        add(&refused, describe_size(wanted.c_cflag));
        add(instead, describe_size(got.c_cflag));
    }
    if ((wanted.c_cflag & CSTOPB) != (got.c_cflag & CSTOPB)) {
        add(&refused, describe_stop_bits(wanted.c_cflag));
        add(instead, describe_stop_bits(got.c_cflag));
    }
    // Compared as worded, not as flags: without PARENB a difference in PARODD or CMSPAR has no
    // effect and must not count as a refusal.
    if (describe_parity(wanted.c_cflag) != describe_parity(got.c_cflag)) {
        add(&refused, describe_parity(wanted.c_cflag));
        add(instead, describe_parity(got.c_cflag));
    }
    return refused;
}
