// The main() of a test binary that meets a preloaded fake device or makes device nodes: what
// runs before the tests, in the one order that keeps a real device out of their reach.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "fake_gpio_device.h"
#include "preloaded_fake.h"

namespace testsupport {

struct TestBinary {
  const char* fakeLibrary = nullptr;  // the fake device this binary must meet (preloaded_fake.h)
  const char* fakeSymbol = nullptr;   // the symbol that tells the fake is loaded
  bool privateDevices = false;        // a private /dev for the device nodes the tests make
  // What this binary does as a child a test starts, from its arguments: its status, or nothing
  // when it runs the tests. Asked once the fake is loaded.
  std::optional<int> (*asChild)(int argc, char** argv) = nullptr;
};

inline int runTests(int argc, char** argv, const TestBinary& binary) {
  if (binary.fakeLibrary != nullptr) {
    if (const int failed = ensurePreloaded(argv, binary.fakeLibrary, binary.fakeSymbol)) return failed;
  }
  if (binary.asChild != nullptr) {
    if (const std::optional<int> status = binary.asChild(argc, argv)) return *status;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (binary.privateDevices) privateDevices();
  return RUN_ALL_TESTS();
}

}  // namespace testsupport
