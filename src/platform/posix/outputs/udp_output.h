// --udp HOST:PORT: each line of the view also sent as one UDP datagram, as
// navigation software listens for NMEA 0183 (port 10110 by convention).
// A failed send or a refusal is counted and told at the end, never fatal:
// the bus is still shown.
#pragma once

#include <stddef.h>

#include <string>

// Resolves the target and opens the socket; false with the reason.
bool open_udp_output(const char* target, std::string* reason);

bool udp_output_open();

// One datagram.
void send_udp_line(const char* text, size_t length);

// What did not reach the target, once the run is over: the lines it
// refused (as far as its answers have come back), and those that could
// not be sent at all. Nothing when all went out and none was refused.
void say_udp_losses();
