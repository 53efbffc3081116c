#include "console/input/key_string.h"

#include <gtest/gtest.h>

#include "runtime/run_time_error.h"

namespace console {
namespace {

TEST(KeyString, CharStringMakesOneByte) {
  EXPECT_EQ(charString(27), std::string("\x1b"));
  EXPECT_EQ(charString(0), std::string(1, '\0'));
  EXPECT_EQ(charString(255), std::string(1, '\xff'));
}

TEST(KeyString, CharStringOutOfRangeIsError5) {
  for (const std::int16_t code : {std::int16_t{256}, std::int16_t{-1}}) {
    try {
      (void)charString(code);
      FAIL() << code;
    } catch (const runtime::RunTimeError& error) {
      EXPECT_EQ(error.errorNumber, runtime::ERROR_ILLEGAL_FUNCTION_CALL);
    }
  }
}

}  // namespace
}  // namespace console
