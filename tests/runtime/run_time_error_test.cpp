/*
 * Checks that raising an error throws its number together with the caller's location, that ending
 * the program throws its own type, and that known error numbers have their texts.
 */
#include "runtime/run_time_error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace runtime {
namespace {

TEST(RunTimeError, CarriesNumberAndCallSiteLocation) {
  const auto here = std::source_location::current();
  try {
    raiseRunTimeError(ERROR_OVERFLOW, here);
    // Reached only if raising returned instead of throwing.
    FAIL();
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.errorNumber, ERROR_OVERFLOW);
    EXPECT_EQ(error.location, locationOf(here));
    // Ties the offset to the source line itself; the check above would also pass if locationOf
    // left the line out.
    EXPECT_EQ(error.location.offset, here.line());
  }
}

TEST(RunTimeError, EndProgramThrowsNormalEnd) {
  EXPECT_THROW(endProgram(), NormalEnd);
}

TEST(ErrorMessages, TextsOfTheErrorsThisProgramCanMeet) {
  // The last rows, from 255 on, are numbers without a text of their own, including 0 and 254 near
  // the ends of the range; they share one fallback text.
  const std::pair<int, const char*> cases[] = {
      {5, "Illegal function call"},  {6, "Overflow"},          {7, "Out of memory"},
      {11, "Division by zero"},      {14, "Out of string space"}, {16, "String formula too complex"},
      {24, "Device timeout"},        {25, "Device fault"},     {27, "Out of paper"},
      {57, "Device I/O error"},      {62, "Input past end of file"}, {68, "Device unavailable"},
      {70, "Permission denied"},     {71, "Disk not ready"},   {72, "Disk-media error"},
      {255, "Unprintable error"},    {0, "Unprintable error"}, {1, "Unprintable error"},
      {99, "Unprintable error"},     {254, "Unprintable error"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(errorMessage(number), text) << number;
  }
}

}  // namespace
}  // namespace runtime
