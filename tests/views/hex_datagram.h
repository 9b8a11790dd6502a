// A datagram from its hex text ("00 02 00 2C 01"), as the tests and the
// scripts write them.
#pragma once

#include "datagram.h"

// False unless the text is whole bytes and as many as the attribute byte says.
bool datagram_from_hex(const char* text, Datagram& datagram);
