// The summary of a run that --stats adds after the report: one row per
// command byte (count, share, bytes, intervals) and the run's duration,
// rate and bus load, as text lines or as one JSON object.
#pragma once

#include <stdint.h>

#include <string>

#include "bus_table.h"

// From the table's origin to end_us, or to the last datagram's time when
// end_us is 0; 0 when no times are known.
int64_t run_duration_us(const BusTable& table, int64_t end_us);

// Lines placed as the monitor places its report's: each begins with CR LF.
void append_stats_text(std::string& out, const BusTable& table, int64_t end_us);

// {"stats":{...}} and LF.
void append_stats_json(std::string& out, const BusTable& table, int64_t end_us);
