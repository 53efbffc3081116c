#include "platform/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "support/fake_clock.h"

namespace platform {
namespace {

using testsupport::FakeClock;

struct Reading {
  int hours, minutes, seconds, hundredths;
  std::uint32_t expectedBits;
};

TEST(TimeOfDay, WorkedReadingsGiveExactSingles) {
  const Reading readings[] = {
      {0, 0, 0, 0, 0x00000000},     // 0.0
      {0, 0, 0, 1, 0x3C23D70A},     // nearest single to 0.01
      {0, 0, 1, 0, 0x3F800000},     // 1.0
      {12, 0, 0, 50, 0x4728C080},   // 43200.5
      {18, 12, 16, 0, 0x47800000},  // 65536.0
      {23, 59, 59, 99, 0x47A8BFFF}, // 86399.9921875
  };
  FakeClock clock;
  for (const auto& r : readings) {
    clock.setTime(r.hours, r.minutes, r.seconds, r.hundredths);
    const float value = timeOfDay(clock);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), r.expectedBits)
        << r.hours << ":" << r.minutes << ":" << r.seconds << "." << r.hundredths;
  }
  clock.setTime(23, 59, 59, 99);
  EXPECT_EQ(timeOfDay(clock), 86399.9921875F);
  clock.setTime(12, 0, 0, 50);
  EXPECT_EQ(timeOfDay(clock), 43200.5F);
}

// For every reading of the day: the result is n/100 rounded once (ties to even), and it differs
// from the reading one hundredth earlier.
TEST(TimeOfDay, EveryReadingIsCorrectlyRoundedAndDistinct) {
  FakeClock clock;
  float previous = -1.0F;
  int misrounded = 0;
  int repeated = 0;
  for (std::int32_t n = 0; n < 8'640'000; ++n) {
    clock.setHundredths(n);
    const float value = timeOfDay(clock);
    // value * 100 - n is exact in double (24-bit times 7-bit significands), so the distances
    // to n/100 of value and its neighbours compare exactly.
    const auto error = [n](float candidate) {
      return std::fabs(static_cast<double>(candidate) * 100.0 - n);
    };
    const float below = std::nextafter(value, -1.0F);
    const float above = std::nextafter(value, 1e6F);
    const bool evenTie = (std::bit_cast<std::uint32_t>(value) & 1U) == 0;
    const bool nearest = error(value) < error(above) && error(value) < error(below);
    const bool tieToEven = evenTie && (error(value) == error(above) || error(value) == error(below));
    if (n > 0 && !nearest && !tieToEven) {
      ++misrounded;
    }
    if (value == previous) {
      ++repeated;
    }
    previous = value;
  }
  EXPECT_EQ(misrounded, 0);
  EXPECT_EQ(repeated, 0);
}

TEST(TimeOfDay, FallsToZeroAtMidnight) {
  FakeClock clock;
  clock.setTime(23, 59, 59, 99);
  clock.advance(std::chrono::milliseconds(10));
  EXPECT_EQ(clock.hundredthsSinceMidnight(), 0);
  EXPECT_EQ(timeOfDay(clock), 0.0F);
}

TEST(FakeClock, NapAdvancesBothClocksAndCallsTheHook) {
  FakeClock clock(8'639'990);  // 23:59:59.90
  std::chrono::nanoseconds napped{0};
  clock.onNap = [&](std::chrono::nanoseconds duration) { napped += duration; };
  const std::array<int, 1> fds{0};
  clock.nap(std::chrono::milliseconds(250), fds);
  EXPECT_EQ(clock.napCount, 1);
  EXPECT_EQ(napped, std::chrono::milliseconds(250));
  EXPECT_EQ(clock.monotonic(), std::chrono::milliseconds(250));
  EXPECT_EQ(clock.hundredthsSinceMidnight(), 15);  // wrapped past midnight
  EXPECT_DOUBLE_EQ(clock.secondsSinceMidnight(), 0.15);
}

TEST(RealClock, ReadingsAreInRangeAndMonotonicTimeAdvances) {
  RealClock clock;
  const std::int32_t hundredths = clock.hundredthsSinceMidnight();
  EXPECT_GE(hundredths, 0);
  EXPECT_LT(hundredths, 8'640'000);
  const double seconds = clock.secondsSinceMidnight();
  EXPECT_GE(seconds, 0.0);
  EXPECT_LT(seconds, 86400.0);
  const auto before = clock.monotonic();
  clock.nap(std::chrono::milliseconds(2), {});
  EXPECT_GE(clock.monotonic() - before, std::chrono::milliseconds(2));
}

TEST(RealClock, ReadableDescriptorEndsTheNap) {
  std::array<int, 2> pipeFds{};
  ASSERT_EQ(pipe(pipeFds.data()), 0);
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  RealClock clock;
  const auto before = clock.monotonic();
  const std::array<int, 1> wake{pipeFds[0]};
  clock.nap(std::chrono::seconds(30), wake);
  // Only an upper bound far below the nap's length: a slow machine cannot make this fail.
  EXPECT_LT(clock.monotonic() - before, std::chrono::seconds(20));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace platform
