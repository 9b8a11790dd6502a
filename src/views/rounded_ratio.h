// a × b / c rounded to the nearest integer (halves up), exact for any
// 64-bit operands: the figures of a long run (characters over
// microseconds, scaled) outgrow 64 bits in the product alone.
#pragma once

#include <stdint.h>

// c must not be 0. A quotient beyond 64 bits keeps its low 64 bits.
uint64_t rounded_ratio(uint64_t a, uint64_t b, uint64_t c);
