// What a test and the preloaded fake GPIO chips agree on: the variable
// that names their folder, and the files in it.
#pragma once

// The folder. Unset: every call goes to the C library as it is.
constexpr char FAKE_GPIO_FOLDER_VARIABLE[] = "QUAYSCOPE_FAKE_GPIO";

// Each chip is a text file named as its device (gpiochip0, gpiochip1,
// ...), which /dev/gpiochipN then opens: a first line "LABEL LINES", then
// a line "OFFSET NAME [CONSUMER]" for each named line; a consumer means
// the line is in use by it. Lines not listed have no name and are free.
// A file NAME.denied beside it: opening the chip fails with EACCES.
constexpr char FAKE_GPIO_DENIED_SUFFIX[] = ".denied";

// A FIFO the test writes struct gpio_v2_line_event records into: the
// requested line's events, read from a descriptor of the FIFO's own.
constexpr char FAKE_GPIO_EVENTS_FILE[] = "events";
// The line's level when requested, "0" or "1"; absent: 1.
constexpr char FAKE_GPIO_LEVEL_FILE[] = "level";

// Eight bytes, an int64_t: how many nanoseconds the program's wall clock
// (CLOCK_REALTIME) reads ahead of the machine's, as after the clock was set.
// The test writes it; the preloaded library maps it.
constexpr char FAKE_GPIO_CLOCK_AHEAD_FILE[] = "clock-ahead";

// Written by the chip: the request the program made, as the struct, once
// it was granted; and, once the line's descriptor is closed, "released".
constexpr char FAKE_GPIO_REQUEST_FILE[] = "request";
constexpr char FAKE_GPIO_RELEASED_FILE[] = "released";
