#include "machine/run_time_error.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

TEST(RunTimeError, CarriesNumberAndCallSiteLocation) {
  const auto here = std::source_location::current();
  try {
    raiseRunTimeError(ERROR_OVERFLOW, here);
    FAIL();
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.errorNumber, ERROR_OVERFLOW);
    EXPECT_EQ(error.location, locationOf(here));
    EXPECT_EQ(error.location.offset, here.line());
  }
}

TEST(RunTimeError, EndProgramThrowsNormalEnd) {
  EXPECT_THROW(endProgram(), NormalEnd);
}

}  // namespace
}  // namespace machine
