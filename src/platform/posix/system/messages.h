// Messages to the user: on stderr, one line each, "quayscope: " first.
// Standard output carries only what the monitor writes.
#pragma once

__attribute__((format(printf, 1, 2))) void say(const char* format, ...);
