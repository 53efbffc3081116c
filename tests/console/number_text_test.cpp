#include "console/screen/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace console {
namespace {

struct NumberCase {
  float value;
  const char* expected;
};

TEST(NumberText, SignDigitsAndTrailingSpace) {
  const NumberCase cases[] = {
      // Whole values below ten million: plain digits.
      {0.0F, " 0 "},
      {-0.0F, " 0 "},
      {7.0F, " 7 "},
      {-3.0F, "-3 "},
      {255.0F, " 255 "},
      {9999999.0F, " 9999999 "},
      // Fixed form.
      {0.5F, " .5 "},
      {-0.5F, "-.5 "},
      {1.5F, " 1.5 "},
      {0.1F, " .1 "},          // 0.100000001490116...
      {0.01F, " .01 "},        // 0.0099999997764825...: the carry runs through all seven nines
      {0.000001F, " .000001 "},  // 9.99999997e-7 rounds up to 1E-6; x = -6 is still fixed
      {1e-7F, " .0000001 "},   // x = -7, the smallest exponent of the fixed form
      {1234567.5F, " 1234568 "},
      {1234568.5F, " 1234569 "},  // an exact tie at the eighth digit rounds up, not to even
      {123456.25F, " 123456.3 "},
      {-98765.4321F, "-98765.43 "},
      // Scientific form.
      {10000000.0F, " 1E+07 "},
      {12345678.0F, " 1.234568E+07 "},  // x = 1 but n + x = 8
      {16777216.0F, " 1.677722E+07 "},
      {1e8F, " 1E+08 "},
      {123456789.0F, " 1.234568E+08 "},  // stored as 123456792
      {100000000000.0F, " 1E+11 "},      // stored as 99999997952
      {1.5e-7F, " 1.5E-07 "},            // x = -8
      {1e-8F, " 1E-08 "},
      {-2.5e-9F, "-2.5E-09 "},
      {1e20F, " 1E+20 "},
      {1e-20F, " 1E-20 "},
      {3.4e38F, " 3.4E+38 "},
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {1.17549435e-38F, " 1.175494E-38 "},  // smallest normal
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
      {std::bit_cast<float>(std::uint32_t{0x00400000}), " 5.877472E-39 "},  // a denormal
      // Never produced by the program; a fixed word in the digits' place.
      {std::numeric_limits<float>::infinity(), " INF "},
      {-std::numeric_limits<float>::infinity(), "-INF "},
      {std::numeric_limits<float>::quiet_NaN(), " NAN "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.value), std::string(c.expected)) << c.value;
  }
}

TEST(NumberText, DigitsZeroToNineAreThreeCharacters) {
  for (int digit = 0; digit <= 9; ++digit) {
    EXPECT_EQ(numberText(static_cast<float>(digit)), (std::string{' ', char('0' + digit), ' '}));
  }
}

}  // namespace
}  // namespace console
