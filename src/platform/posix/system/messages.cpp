/*
 * Builds each message in a fixed buffer, then writes it to stderr or, while holding is on, appends
 * it to a string that switching holding off writes out and empties.
 */
#include "messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

bool holding = false;
std::string held;

}  // namespace

void say(const char* format, ...) {
    char text[512];
    int n = snprintf(text, sizeof text, "quayscope: ");
    va_list args;
    va_start(args, format);
    int m = vsnprintf(text + n, sizeof text - n - 1, format, args);
    va_end(args);
    size_t length = static_cast<size_t>(n) + (m < 0 ? 0 : static_cast<size_t>(m));
    // vsnprintf returns the untruncated length: a longer text is cut at 510 characters, and the
    // newline replaces its terminating null.
    if (length > sizeof text - 2) length = sizeof text - 2;
    text[length++] = '\n';
    if (holding) return void(held.append(text, length));
    // One write, so that a message is never interleaved with another's.
    ssize_t ignored = write(STDERR_FILENO, text, length);
    (void)ignored;
}

void hold_messages(bool on) {
    holding = on;
    if (on || held.empty()) return;
    ssize_t ignored = write(STDERR_FILENO, held.data(), held.size());
    (void)ignored;
    held.clear();
}
