// The number conversions: cut to a whole number, or round to a 16-bit, port or 32-bit integer.
#pragma once

#include <cstdint>
#include <source_location>

namespace runtime {

// x with its fraction cut off toward zero (7.9 -> 7, -2.5 -> -2); no range limit.
double truncateToWhole(double x);

// x rounded to nearest, ties to even; a result outside -32,768..32,767 raises error 6 at `where`.
std::int16_t roundToInteger(double x, std::source_location where = std::source_location::current());

// x rounded to nearest, ties to even: 0..65,535 as is, -32,768..-1 as its 16-bit two's-complement
// pattern (-1 -> 65,535); any other result raises error 6 at `where`.
std::uint16_t roundToPortNumber(double x,
                                std::source_location where = std::source_location::current());

// x rounded to nearest, ties to even; a result outside the signed 32-bit range raises error 6.
std::int32_t roundToLong(double x, std::source_location where = std::source_location::current());

}  // namespace runtime
