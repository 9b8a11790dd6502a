// The target of --udp as given on the command line.
#pragma once

#include <string>

// HOST:PORT or [IPv6]:PORT, the port from 1 to 65535; false with the
// reason, for a usage error.
bool split_udp_target(const char* target, std::string* host, std::string* port, std::string* reason);
