// A board that records every write and serves a status byte chosen by the test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/board.h"

namespace testsupport {

class FakeBoard final : public machine::Board {
 public:
  void writeData(std::uint8_t value) override {
    writes.push_back(value);
    if (onWrite) {
      onWrite(value);
    }
  }
  std::uint8_t readStatus() override {
    ++reads;
    return status ? status() : 0xFF;
  }

  std::vector<std::uint8_t> writes;
  int reads = 0;
  std::function<std::uint8_t()> status;  // unset: switch released
  std::function<void(std::uint8_t)> onWrite;
};

}  // namespace testsupport
