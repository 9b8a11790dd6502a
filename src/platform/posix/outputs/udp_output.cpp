#include "udp_output.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "system/messages.h"
#include "udp_target.h"

namespace {

// How long the end of a run waits for the refusal of its last lines, once
// the target has refused some: an ICMP error comes back a moment after
// its datagram.
constexpr int LATE_REFUSAL_WAIT_MS = 50;

int udp_fd = -1;
const char* udp_target = nullptr;
unsigned long long lines_given = 0;
unsigned long long lines_not_sent = 0;
// A connected UDP socket learns that the target refused a datagram (ICMP
// port unreachable) only afterwards: the next send fails with
// ECONNREFUSED instead of sending. So a refusal is counted for an earlier
// line, and the line at hand is sent once more.
unsigned long long lines_refused = 0;
int last_error = 0;

ssize_t send_once(const char* text, size_t length) {
    ssize_t n;
    while ((n = send(udp_fd, text, length, 0)) < 0 && errno == EINTR) {
    }
    return n;
}

bool refusal_pending() {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(udp_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == ECONNREFUSED;
}

// The refusals of the last lines sent, which no later send collects.
void collect_late_refusals() {
    if (lines_refused > 0) {
        pollfd p{udp_fd, 0, 0};
        poll(&p, 1, LATE_REFUSAL_WAIT_MS);
    }
    if (refusal_pending()) ++lines_refused;
}

}  // namespace

bool open_udp_output(const char* target, std::string* reason) {
    std::string host, port;
    if (!split_udp_target(target, &host, &port, reason)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (r != 0) {
        *reason = std::string("--udp ") + target + ": " + gai_strerror(r);
        return false;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            *reason = std::string("--udp ") + target + ": " + strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return false;
    udp_fd = fd;
    udp_target = target;
    return true;
}

bool udp_output_open() { return udp_fd >= 0; }

void send_udp_line(const char* text, size_t length) {
    ++lines_given;
    ssize_t n = send_once(text, length);
    if (n < 0 && errno == ECONNREFUSED) {
        ++lines_refused;
        n = send_once(text, length);
    }
    if (n == static_cast<ssize_t>(length)) return;
    ++lines_not_sent;
    last_error = n < 0 ? errno : EMSGSIZE;
}

void say_udp_losses() {
    if (udp_fd < 0 || lines_given == 0) return;
    collect_late_refusals();
    unsigned long long sent = lines_given - lines_not_sent;
    if (lines_refused > 0)
        say("--udp %s: the target refused %llu of the %llu lines sent (port unreachable: nothing listened "
            "there)",
            udp_target, lines_refused, sent);
    if (lines_not_sent > 0)
        say("%llu of %llu lines could not be sent to %s: %s", lines_not_sent, lines_given, udp_target,
            strerror(last_error));
}
