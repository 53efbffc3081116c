#include "runtime/conversions.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "runtime/run_time_error.h"

// The program's arithmetic is plain IEEE 754 single and double, each operation rounded once.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
static_assert(FLT_EVAL_METHOD == 0, "intermediate results must not carry excess precision");

namespace runtime {
namespace {

// Nearest whole number, ties to even; nearbyint obeys the rounding mode, which is never changed.
double roundToNearestEven(double x) { return std::nearbyint(x); }

// NaN fails both comparisons, so it is out of every range.
bool inRange(double value, double lowest, double highest) {
  return value >= lowest && value <= highest;
}

}  // namespace

double truncateToWhole(double x) { return std::trunc(x); }

std::int16_t roundToInteger(double x, std::source_location where) {
  const double rounded = roundToNearestEven(x);
  if (!inRange(rounded, -32768.0, 32767.0)) {
    raiseRunTimeError(ERROR_OVERFLOW, where);
  }
  return static_cast<std::int16_t>(rounded);
}

std::uint16_t roundToPortNumber(double x, std::source_location where) {
  const double rounded = roundToNearestEven(x);
  if (!inRange(rounded, -32768.0, 65535.0)) {
    raiseRunTimeError(ERROR_OVERFLOW, where);
  }
  const auto whole = static_cast<std::int32_t>(rounded);
  return static_cast<std::uint16_t>(whole < 0 ? whole + 65536 : whole);
}

std::int32_t roundToLong(double x, std::source_location where) {
  const double rounded = roundToNearestEven(x);
  if (!inRange(rounded, -2147483648.0, 2147483647.0)) {
    raiseRunTimeError(ERROR_OVERFLOW, where);
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace runtime
