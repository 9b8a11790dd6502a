// What a test and the preloaded fake UART agree on: the environment that
// names the device and steers it, and the files in which the test sets the
// device's counters and reads back what the program did to it.
#pragma once

// The pseudo-terminal, by its slave's path, that answers as a UART. Every
// other descriptor is left to the C library.
constexpr char FAKE_UART_DEVICE_VARIABLE[] = "QUAYSCOPE_FAKE_UART";
// The folder of the files below.
constexpr char FAKE_UART_FILES_VARIABLE[] = "QUAYSCOPE_FAKE_UART_FILES";
// c_cflag bits, in hexadecimal, that the device does not take: tcgetattr
// answers what the program set, without the dropped bits and with the
// forced ones. Unset: the device takes every setting.
constexpr char FAKE_UART_DROPS_VARIABLE[] = "QUAYSCOPE_FAKE_UART_DROPS";
constexpr char FAKE_UART_FORCES_VARIABLE[] = "QUAYSCOPE_FAKE_UART_FORCES";

// Written by the test, read at each TIOCGICOUNT: the kernel's receive
// overrun counters "overrun buf_overrun" in decimal. Absent: the device
// keeps no counters (TIOCGICOUNT fails with EINVAL, as on many USB adapters).
constexpr char FAKE_UART_COUNTERS_FILE[] = "icount";
// Written by the device after each change: its modem lines (TIOCM_* bits)
// in decimal. Absent until the program changes one.
constexpr char FAKE_UART_MODEM_FILE[] = "modem";
// Appended by the device: each termios the program set, as the struct.
constexpr char FAKE_UART_SETTINGS_FILE[] = "settings";
