/*
 * Checks conversions from double: one cuts toward zero, the others round to an integer with ties
 * going to even and raise Overflow when the result does not fit. Results in range come from tables
 * whose rows print their input on failure. Inputs out of range go through one helper that passes a
 * source location in and expects the same one back in the error. The last test leaves the location
 * out, to check the default argument.
 */
#include "runtime/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <source_location>

#include "runtime/run_time_error.h"

namespace runtime {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

TEST(TruncateToWhole, CutsTowardZero) {
  const struct {
    double x, expected;
  } cases[] = {{7.9, 7.0}, {-2.5, -2.0}, {-7.9, -7.0}, {3.0, 3.0}, {0.4, 0.0}, {1e30, 1e30},
                 {double{std::nextafter(10.0F, 0.0F)}, 9.0}};
  // The row built with nextafter is the largest single below 10, and widening it to double is
  // exact, so it must give 9; rounding on the way would give 10.
  for (const auto& c : cases) {
    EXPECT_EQ(truncateToWhole(c.x), c.expected) << c.x;
  }
}

TEST(RoundToInteger, NearestTiesToEven) {
  const struct {
    double x;
    std::int16_t expected;
  } cases[] = {{32767.4, 32767}, {2.5, 2},   {3.5, 4},         {-2.5, -2},
               {-3.5, -4},       {0.5, 0},   {-32768.5, -32768}, {9.0, 9}};
  // The range is judged after rounding: -32768.5 is a tie that goes to the even -32768 and fits,
  // while 32767.5 goes to 32768 and overflows in the test further down.
  for (const auto& c : cases) {
    EXPECT_EQ(roundToInteger(c.x), c.expected) << c.x;
  }
}

TEST(RoundToPortNumber, NegativeResultsWrapToTheirPattern) {
  const struct {
    double x;
    std::uint16_t expected;
  } cases[] = {{888.0, 888}, {889.0, 889}, {40000.0, 40000}, {-1.0, 65535},
               {-32768.0, 32768}, {65535.0, 65535}, {-0.4, 0}};
  // Accepted results run from -32768 to 65535, and negative ones gain 65536: -1 becomes 65535 and
  // -32768 becomes 32768, the same value that 32768.0 would give.
  for (const auto& c : cases) {
    EXPECT_EQ(roundToPortNumber(c.x), c.expected) << c.x;
  }
}

TEST(RoundToLong, NearestTiesToEven) {
  const struct {
    double x;
    std::int32_t expected;
  } cases[] = {{255.0, 255},
               {0.5, 0},
               {1.5, 2},
               {239.0, 239},
               {2147483647.4, 2147483647},
               {-2147483648.0, -2147483648}};
  for (const auto& c : cases) {
    EXPECT_EQ(roundToLong(c.x), c.expected) << c.x;
  }
}

// Each out-of-range conversion ends with Overflow, located at the statement that called it.
template <typename Convert>
void expectOverflowAtCaller(Convert convert, double x) {
  // Taken once and handed over explicitly, so the expected location does not depend on which line
  // of this helper makes the call.
  const auto here = std::source_location::current();
  try {
    convert(x, here);
    ADD_FAILURE() << x << " converted";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.errorNumber, ERROR_OVERFLOW) << x;
    EXPECT_EQ(error.location, locationOf(here)) << x;
  }
}

TEST(Conversions, OutOfRangeRaisesOverflow) {
  // A NaN compares false with every bound, so a check written as "below the minimum or above the
  // maximum" would let it through; it stands in each list for that reason.
  for (const double x : {32767.5, 32768.0, -32768.6, -32769.0, INF, -INF, NOT_A_NUMBER}) {
    expectOverflowAtCaller(roundToInteger, x);
  }
  for (const double x : {65535.5, 65536.0, -32769.0, INF, NOT_A_NUMBER}) {
    expectOverflowAtCaller(roundToPortNumber, x);
  }
  for (const double x : {2147483647.5, -2147483648.6, 1e10, -INF, NOT_A_NUMBER}) {
    expectOverflowAtCaller(roundToLong, x);
  }
}

TEST(Conversions, DefaultLocationIsTheCallingLine) {
  std::uint_least32_t callLine = 0;
  try {
    // The conversion must stay on the line directly below this one, because the expected line is
    // this line plus one.
    callLine = std::source_location::current().line() + 1;
    roundToInteger(32767.5);
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.errorNumber, ERROR_OVERFLOW);
    EXPECT_EQ(error.location.offset, callLine);
    return;
  }
  FAIL() << "32767.5 converted";
}

}  // namespace
}  // namespace runtime
