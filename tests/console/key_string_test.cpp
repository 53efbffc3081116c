#include "console/key_string.h"

#include <gtest/gtest.h>

#include "machine/run_time_error.h"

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
    } catch (const machine::RunTimeError& error) {
      EXPECT_EQ(error.errorNumber, machine::ERROR_ILLEGAL_FUNCTION_CALL);
    }
  }
}

TEST(KeyString, StringsEqualIsExactAndCaseSensitive) {
  EXPECT_FALSE(stringsEqual(charString(67), charString(99)));
  EXPECT_TRUE(stringsEqual("", ""));
  EXPECT_FALSE(stringsEqual("", charString(0)));
  EXPECT_FALSE(stringsEqual(std::string("\0\x1b", 2), charString(27)));
  EXPECT_TRUE(stringsEqual(std::string("\0H", 2), std::string("\0H", 2)));
}

}  // namespace
}  // namespace console
