// The program's random number generator: a 24-bit linear congruential sequence.
#pragma once

#include <cstdint>

namespace runtime {

inline constexpr std::uint32_t RANDOM_INITIAL_STATE = 0x50000;
inline constexpr std::uint32_t RANDOM_MULTIPLIER = 16598013;  // 0xFD43FD
inline constexpr std::uint32_t RANDOM_INCREMENT = 12820163;   // 0xC39EC3
inline constexpr std::uint32_t RANDOM_MODULUS = 1U << 24;

// The one generator of a run; main owns it and hands it to the program.
class RandomGenerator {
 public:
  // `state` is taken modulo 2^24; the default is the state every run starts from.
  explicit RandomGenerator(std::uint32_t state = RANDOM_INITIAL_STATE);

  // Steps the state, then returns state / 2^24: 0.0 up to 0.99999994, never 1.0.
  float nextRandom();

  // Bits 8-23 of the state := bits 48-63 XOR bits 32-47 of seed's binary64 pattern; bits 0-7 stay.
  void reseedRandom(double seed);

  // The whole state, 0 to 2^24 - 1.
  std::uint32_t randomState() const { return randomState_; }

 private:
  std::uint32_t randomState_;
};

}  // namespace runtime
