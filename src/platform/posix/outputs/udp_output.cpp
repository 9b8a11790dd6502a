#include "udp_output.h"

#include <errno.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "system/messages.h"
#include "udp_target.h"

namespace {

int udp_fd = -1;
const char* udp_target = nullptr;
unsigned long long lines_sent = 0;
unsigned long long lines_lost = 0;
int last_error = 0;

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
    ++lines_sent;
    ssize_t n;
    while ((n = send(udp_fd, text, length, 0)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(length)) return;
    ++lines_lost;
    last_error = n < 0 ? errno : EMSGSIZE;
}

void say_udp_losses() {
    if (lines_lost == 0) return;
    say("%llu of %llu lines could not be sent to %s: %s", lines_lost, lines_sent, udp_target,
        strerror(last_error));
}
