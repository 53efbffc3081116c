// Whether a test runs under user-mode emulation: a cross build's CTest starts the target's test
// programs through the emulator and names it in LEDBOARD_EMULATOR.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// The emulator's name, or empty when the test runs natively.
inline std::string emulator() {
  const char* name = std::getenv("LEDBOARD_EMULATOR");
  return name != nullptr ? name : "";
}

}  // namespace testsupport

// Skips the test under emulation, saying what the emulator cannot do.
#define SKIP_UNDER_EMULATION(why)                                                        \
  do {                                                                                   \
    if (!testsupport::emulator().empty()) {                                              \
      GTEST_SKIP() << "under " << testsupport::emulator() << ", " << (why);              \
    }                                                                                    \
  } while (0)
