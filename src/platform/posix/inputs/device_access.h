// Why a device that exists cannot be opened for reading, in words a user
// can act on: serial ports belong to a group (dialout on Debian), and a
// user must be a member, from a login after joining.
#pragma once

#include <string>

// Text to follow "Permission denied" for the device name: what to do, or
// "" when nothing more is known.
std::string device_access_hint(const char* name);
