// The far end of DOSBox's nullmodem serial port over loopback TCP. DOSBox
// connects to it; the stream both ways carries data bytes with 0xFF sent
// as 0xFF 0xFF, and control-line messages 0xFF x. DOSBox sends its RTS
// (x bit 0), DTR (bit 1) and break (bit 2); what this end sends as RTS
// and DTR shows in the DOS program's MSR as CTS and DSR.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class NullModemPeer {
public:
    // Delivers `delivery` once the DOS program has raised both DTR and RTS,
    // then raises CTS.
    explicit NullModemPeer(std::vector<uint8_t> delivery);
    ~NullModemPeer();
    NullModemPeer(const NullModemPeer&) = delete;
    NullModemPeer& operator=(const NullModemPeer&) = delete;

    // Listens on a free loopback port; the text of the failure otherwise.
    std::string listen();
    uint16_t port() const { return port_; }

    // Waits up to timeout_ms for DOSBox, takes what it sent and answers.
    // Throws std::runtime_error naming the socket call that failed.
    void serve(int timeout_ms);

    bool connected() const { return connected_; }
    bool delivered() const { return delivered_; }
    // Data bytes that the DOS program transmitted.
    const std::vector<uint8_t>& transmitted() const { return transmitted_; }

private:
    void take(const uint8_t* bytes, size_t count);
    void control_lines(uint8_t lines);
    void send_all(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> delivery_;
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    bool connected_ = false;
    bool escape_pending_ = false;
    bool delivered_ = false;
    std::vector<uint8_t> transmitted_;
};

// Bytes as text for a failure message: "00 1F FF".
std::string hex_bytes(const std::vector<uint8_t>& bytes);
