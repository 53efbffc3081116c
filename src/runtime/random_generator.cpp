#include "runtime/random_generator.h"

#include <bit>

namespace runtime {
namespace {

constexpr std::uint32_t STATE_MASK = RANDOM_MODULUS - 1;

}  // namespace

RandomGenerator::RandomGenerator(std::uint32_t state) : randomState_(state & STATE_MASK) {}

float RandomGenerator::nextRandom() {
  // Unsigned 32-bit arithmetic wraps modulo 2^32, which leaves the result modulo 2^24 intact.
  randomState_ = (randomState_ * RANDOM_MULTIPLIER + RANDOM_INCREMENT) & STATE_MASK;
  // A 24-bit integer over 2^24 is exact in single precision.
  return static_cast<float>(randomState_) / static_cast<float>(RANDOM_MODULUS);
}

void RandomGenerator::reseedRandom(double seed) {
  const auto pattern = std::bit_cast<std::uint64_t>(seed);
  const auto high = static_cast<std::uint32_t>(pattern >> 48) & 0xFFFFU;
  const auto middle = static_cast<std::uint32_t>(pattern >> 32) & 0xFFFFU;
  randomState_ = ((high ^ middle) << 8) | (randomState_ & 0xFFU);
}

}  // namespace runtime
