/*
 * Tests a random generator with a 24-bit state: each draw advances the state and returns it
 * divided by 2 to the 24th, and reseeding mixes a double into the state's upper two bytes. The
 * expected states are fixed numbers, so a change in the arithmetic shows at once. The last test
 * walks the whole period and counts the digits that the draws give.
 */
#include "runtime/random_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "platform/clock.h"
#include "runtime/conversions.h"
#include "support/fake_clock.h"

namespace runtime {
namespace {

// A single holds 24 significant bits, so a state divided by this power of two is exact and can be
// compared for equality.
constexpr float TWO_TO_24 = 16777216.0F;

// One draw of the random number mode: the product is stored as a single before truncation.
int drawDigit(RandomGenerator& generator) {
  // Rounding to single must not reach 10. The largest state gives 10 minus 10/2^24, about 0.6 of a
  // step below 10 where singles lie 2^-20 apart, so it rounds down to the next single and
  // truncates to 9.
  const float product = static_cast<float>(static_cast<double>(generator.nextRandom()) * 10.0);
  return static_cast<int>(truncateToWhole(product));
}

TEST(RandomGenerator, FirstValuesWithoutReseed) {
  RandomGenerator generator;
  EXPECT_EQ(generator.randomState(), RANDOM_INITIAL_STATE);
  for (const std::uint32_t expected : {11837123U, 8949370U, 9722709U}) {
    EXPECT_EQ(generator.nextRandom(), static_cast<float>(expected) / TWO_TO_24);
    EXPECT_EQ(generator.randomState(), expected);
  }
}

struct SeedCase {
  double seed;
  std::uint32_t expectedState;
};

TEST(RandomGenerator, ReseedFromInitialState) {
  // The upper 32 bits of the double are split into halves and XORed, and the result goes above the
  // low byte: 43200.5 starts with 40E5 1810, which gives 58F5 and the state 0x58F500. The low byte
  // is 0 here because the initial state's is.
  const SeedCase cases[] = {
      {0.0, 0x000000},
      {1.0, 0x3FF000},      // 3FF0 XOR 0000
      {43200.5, 0x58F500},  // 40E5 XOR 1810
      {-1.0, 0xBFF000},     // the sign bit takes part
  };
  for (const auto& c : cases) {
    RandomGenerator generator;
    generator.reseedRandom(c.seed);
    EXPECT_EQ(generator.randomState(), c.expectedState) << c.seed;
  }
}

TEST(RandomGenerator, ReseedZeroThenDrawsSeven) {
  RandomGenerator generator;
  generator.reseedRandom(0.0);
  // Drawing advances the state, so the raw value is checked on a copy and the original still draws
  // its digit from state 0.
  RandomGenerator copy = generator;
  EXPECT_EQ(copy.nextRandom(), static_cast<float>(RANDOM_INCREMENT) / TWO_TO_24);
  EXPECT_EQ(drawDigit(generator), 7);
}

TEST(RandomGenerator, ReseedKeepsTheLowByte) {
  RandomGenerator generator;
  generator.nextRandom();
  // This is 11837123, the first state without a reseed; its low byte C3 is not zero, so the test
  // can see whether it survives.
  ASSERT_EQ(generator.randomState(), 0xB49EC3U);
  generator.reseedRandom(0.0);
  EXPECT_EQ(generator.randomState(), 0xC3U);
}

TEST(RandomGenerator, LowerThirtyTwoBitsOfTheSeedPlayNoPart) {
  RandomGenerator a;
  RandomGenerator b;
  a.reseedRandom(43200.5);
  b.reseedRandom(std::nextafter(43200.5, 1e9));  // differs only in the lowest bit
  EXPECT_EQ(a.randomState(), b.randomState());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.nextRandom(), b.nextRandom());
  }
}

TEST(RandomGenerator, DifferentClockReadingsCanShareAState) {
  testsupport::FakeClock clock;
  // Two different times of day whose upper halves XOR to the same 0x63F6, so both runs would draw
  // the same numbers.
  for (const int hundredths : {49, 857}) {  // 00:00:00.49 and 00:00:08.57
    clock.setHundredths(hundredths);
    RandomGenerator generator;
    generator.reseedRandom(static_cast<double>(platform::timeOfDay(clock)));
    EXPECT_EQ(generator.randomState(), 6551040U) << hundredths;  // 0x63F6 << 8
  }
}

// Over the full period every state comes once, so each digit's count is fixed; 10 never comes.
TEST(RandomGenerator, FullPeriodGivesEvenDigits) {
  RandomGenerator generator;
  // Eleven slots, so that a 10 would be counted and reported by the last check instead of ending
  // the test through at().
  std::array<std::uint32_t, 11> counts{};
  std::uint32_t earlyReturns = 0;
  for (std::uint32_t step = 1; step <= RANDOM_MODULUS; ++step) {
    ++counts.at(static_cast<std::size_t>(drawDigit(generator)));
    // The last step is left out because the state must be back at its start there; a return any
    // earlier would mean a shorter period.
    if (step < RANDOM_MODULUS && generator.randomState() == RANDOM_INITIAL_STATE) {
      ++earlyReturns;
    }
  }
  EXPECT_EQ(earlyReturns, 0U);
  EXPECT_EQ(generator.randomState(), RANDOM_INITIAL_STATE);
  for (std::size_t digit = 0; digit < 10; ++digit) {
    // 16777216 states over ten digits make 1677721.6 each, so an even spread has only these two
    // counts.
    EXPECT_TRUE(counts[digit] == 1677721U || counts[digit] == 1677722U)
        << digit << ": " << counts[digit];
  }
  EXPECT_EQ(counts[10], 0U);
}

}  // namespace
}  // namespace runtime
