// Whether a test runs under user-mode emulation: a cross build's CTest starts the target's test
// programs through the emulator and names it in LEDBOARD_EMULATOR, and the binfmt_misc entry that
// hands the target's other programs to it in LEDBOARD_BINFMT_HANDLER.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

// The emulator's name, or empty when the test runs natively.
inline std::string emulator() {
  const char* name = std::getenv("LEDBOARD_EMULATOR");
  return name != nullptr ? name : "";
}

// Why the target's programs that a test starts (the real ledboard, this program again) cannot
// run, or empty when they can: under emulation the kernel starts them only through binfmt_misc.
inline std::string whyNoProgramStarts() {
  if (emulator().empty()) return "";
  const char* handler = std::getenv("LEDBOARD_BINFMT_HANDLER");
  std::string state;
  if (handler != nullptr && *handler != '\0') {
    std::ifstream entry(std::string("/proc/sys/fs/binfmt_misc/") + handler);
    entry >> state;
  }
  if (state == "enabled") return "";
  return "which binfmt_misc does not start the target's programs with (no entry '" +
         std::string(handler != nullptr ? handler : "") + "'), so no test here can start one";
}

// Skips every test of the program that registers it, where the programs a test starts cannot run.
// GoogleTest reports the tests of a skipped set-up as passed: the line in its own form tells CTest.
class ProgramStartsEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (const std::string why = whyNoProgramStarts(); !why.empty()) {
      std::printf("[  SKIPPED ] under %s, %s\n", emulator().c_str(), why.c_str());
      std::fflush(stdout);
      GTEST_SKIP() << "under " << emulator() << ", " << why;
    }
  }
};

}  // namespace testsupport

// Skips the test under emulation, saying what the emulator cannot do.
#define SKIP_UNDER_EMULATION(why)                                                        \
  do {                                                                                   \
    if (!testsupport::emulator().empty()) {                                              \
      GTEST_SKIP() << "under " << testsupport::emulator() << ", " << (why);              \
    }                                                                                    \
  } while (0)
