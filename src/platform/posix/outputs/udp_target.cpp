/*
 * Splits a target at the colon before the port and checks both halves by their form alone,
 * resolving no name. host and port are already written when a later check fails, so they count
 * only after true.
 */
#include "udp_target.h"

namespace {

bool is_port(const std::string& port) {
    // Five digits keep value at 99999 or less, so it cannot overflow before the range check.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

bool split_udp_target(const char* target, std::string* host, std::string* port, std::string* reason) {
    std::string t = target;
    // An IPv6 address has colons of its own: in brackets, the port's colon
    // is the one after the closing bracket.
    size_t colon =
        !t.empty() && t[0] == '[' && t.find(']') != std::string::npos ? t.find(']') + 1 : t.rfind(':');
    // "[::1]:10110" gives colon 5; "[::1]" alone gives 5 too, which is its size, and is refused.
    if (colon == std::string::npos || colon >= t.size() || t[colon] != ':') {
        *reason = std::string("--udp needs HOST:PORT, not '") + target + "'";
        return false;
    }
    *host = t.substr(0, colon);
    *port = t.substr(colon + 1);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    if (host->empty()) {
        *reason = std::string("--udp ") + target + ": no HOST before the port";
        return false;
    }
    if (!is_port(*port)) {
        *reason = std::string("--udp ") + target + ": the port must be a number from 1 to 65535";
        return false;
    }
    return true;
}
