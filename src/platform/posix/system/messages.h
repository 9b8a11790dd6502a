// Messages to the user: on stderr, one line each, "quayscope: " first.
// Standard output carries only what the monitor writes.
#pragma once

__attribute__((format(printf, 1, 2))) void say(const char* format, ...);

// While a full-screen view holds the terminal, messages wait; off writes
// them out, in the order they were said.
void hold_messages(bool on);
