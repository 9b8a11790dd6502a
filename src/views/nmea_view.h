// SeaTalk to standard NMEA 0183: for each datagram whose meaning a
// standard sentence carries, that sentence (talker II), as a chart plotter
// reads it. Some sentences combine values of several datagrams (wind angle
// and speed, speed and heading, the two halves of a position); a value
// older than NMEA_FRESH_US is never combined with a fresh one.
#pragma once

#include <stdint.h>

#include <string>

#include "datagram.h"
#include "datagram_kinds.h"
#include "output_buffer.h"

constexpr int64_t NMEA_FRESH_US = 5000000;

// The latest of each value a sentence may combine, with the time of the
// datagram that brought it.
struct NmeaMemory {
    struct Held {
        bool seen = false;
        int64_t time_us = 0;
        Decimal value{0, 0};
    };
    Held wind_angle_deg, wind_speed_kn, heading_deg, variation_deg, speed_over_ground_kn, course_magnetic_deg,
        total_log_nm, trip_nm;
    struct Coordinate {
        bool seen = false;
        int64_t time_us = 0;
        unsigned degrees = 0;
        Decimal minutes{0, 0};
        char hemisphere = 'N';
    } latitude, longitude;
    struct Clock {
        bool seen = false;
        int64_t time_us = 0;
        unsigned a = 0, b = 0, c = 0;  // hours, minutes, seconds; or day, month, year
    } utc_time, date;
};

// The sentences for d, each ending in CR LF; nothing for a datagram that
// no standard sentence carries, or whose value it marks invalid.
void append_nmea_sentences(std::string& out, NmeaMemory& memory, const Datagram& d);

// The same, written in place at out; with time_tags each sentence comes
// after the tag block of the datagram's time.
void write_nmea_sentences(OutputBuffer& out, NmeaMemory& memory, const Datagram& d, bool time_tags);
