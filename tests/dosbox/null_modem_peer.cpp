/*
 * Accepts one TCP connection from DOSBox and plays the remote end of a serial cable on it. After
 * listen has opened the port, each serve call does at most one step: it waits, accepts, or reads
 * one chunk of up to 512 bytes. A chunk goes through take, which parts data from control messages,
 * and the first message with RTS and DTR both up makes control_lines send the whole delivery. The
 * flags carry the state from call to call, so all of this runs on the caller's thread.
 */
#include "null_modem_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

constexpr uint8_t ESCAPE = 0xFF;
constexpr uint8_t LINE_RTS = 0x01;  // seen by the other end as CTS
constexpr uint8_t LINE_DTR = 0x02;  // seen by the other end as DSR

std::string failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

NullModemPeer::NullModemPeer(std::vector<uint8_t> delivery) : delivery_(std::move(delivery)) {}

NullModemPeer::~NullModemPeer() {
    if (connection_ >= 0) close(connection_);
    if (listener_ >= 0) close(listener_);
}

std::string NullModemPeer::listen() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return failed("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return failed("bind to 127.0.0.1");
    if (::listen(listener_, 1) != 0) return failed("listen");
    // Bound to port 0, the socket got its number from the kernel, and getsockname reads it back.
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return failed("getsockname");
    port_ = ntohs(address.sin_port);
    return "";
}

void NullModemPeer::serve(int timeout_ms) {
    // connected_ stays true after DOSBox hangs up while connection_ becomes -1. The descriptor is
    // then negative, and the call just sleeps out its time instead of accepting again.
    pollfd waiting{connected_ ? connection_ : listener_, POLLIN, 0};
    if (waiting.fd < 0) {
        poll(nullptr, 0, timeout_ms);
        return;
    }
    int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) throw std::runtime_error(failed("poll on the null-modem socket"));
    if (ready <= 0) return;
    if (!connected_) {
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0) throw std::runtime_error(failed("accept on the null-modem port"));
        connected_ = true;
        return;
    }
    uint8_t bytes[512];
    ssize_t count = recv(connection_, bytes, sizeof bytes, 0);
    if (count < 0) throw std::runtime_error(failed("recv from DOSBox"));
    if (count == 0) {  // DOSBox has ended
        close(connection_);
        connection_ = -1;
        return;
    }
    take(bytes, static_cast<size_t>(count));
}

void NullModemPeer::take(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The flag is a member because an escape pair can be split between two recv calls. FF FF
        // 41 FF 03 gives the data FF 41 and the control message 03.
        if (escape_pending_) {
            escape_pending_ = false;
            if (bytes[i] == ESCAPE)
                transmitted_.push_back(ESCAPE);
            else
                control_lines(bytes[i]);
        } else if (bytes[i] == ESCAPE) {
            escape_pending_ = true;
        } else {
            transmitted_.push_back(bytes[i]);
        }
    }
}

// The DOS program's MCR, as DOSBox reports it on every change.
void NullModemPeer::control_lines(uint8_t lines) {
    // Other bits are masked out, so 07 counts like 03, while 01 alone does nothing.
    if (delivered_ || (lines & (LINE_RTS | LINE_DTR)) != (LINE_RTS | LINE_DTR)) return;
    std::vector<uint8_t> stream;
    for (uint8_t byte : delivery_) {
        stream.push_back(byte);
        if (byte == ESCAPE) stream.push_back(ESCAPE);
    }
    // DOSBox reads this only after every byte before it has entered the
    // UART, so CTS rises after the last delivered byte.
    stream.push_back(ESCAPE);
    stream.push_back(LINE_RTS);
    send_all(stream);
    delivered_ = true;
}

void NullModemPeer::send_all(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the test.
        ssize_t count = send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw std::runtime_error(failed("send to DOSBox"));
        sent += static_cast<size_t>(count);
    }
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text;
}
