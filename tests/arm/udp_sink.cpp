// udp_sink PORT_FILE OUT_FILE: listens on a free UDP port of 127.0.0.1,
// writes the port number to PORT_FILE, and appends each datagram that
// comes to OUT_FILE as "LENGTH:BYTES\n", so that two senders' datagrams
// compare as files. Ends 1 s after the last datagram, or after 30 s with
// none.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: udp_sink PORT_FILE OUT_FILE\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        perror("udp_sink: socket");
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr) {
        perror(argv[2]);
        return 1;
    }
    // The port last: once the file holds it, the socket is listening.
    FILE* port = fopen(argv[1], "w");
    if (port == nullptr || fprintf(port, "%d\n", ntohs(a.sin_port)) < 0 || fclose(port) != 0) {
        perror(argv[1]);
        return 1;
    }
    int wait_ms = 30000;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, wait_ms) == 1) {
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) continue;
        fprintf(out, "%zd:", n);
        fwrite(buffer, 1, static_cast<size_t>(n), out);
        fputc('\n', out);
        wait_ms = 1000;
    }
    return fclose(out) == 0 ? 0 : 1;
}
