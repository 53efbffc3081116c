// A board that records every write and serves a status byte chosen by the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/board.h"

namespace testsupport {

class FakeBoard final : public platform::Board {
 public:
  void writeData(std::uint8_t value) override {
    writes.push_back(value);
    if (onWrite) {
      onWrite(value);
    }
  }
  std::uint8_t readStatus() override {
    ++reads;
    if (listener) {
      for (const platform::SwitchChange& change : toTell) listener(change);
    }
    toTell.clear();
    return status ? status() : 0xFF;
  }
  bool listenToSwitch(std::function<void(const platform::SwitchChange&)> told) override {
    if (!listens) return false;
    listener = std::move(told);
    return true;
  }
  std::optional<std::uint8_t> dataAsFound() const override { return found; }
  bool reportsSwitchChanges() const override { return reports; }
  std::optional<std::chrono::nanoseconds> nextTimedChange() const override {
    return timedChange ? timedChange() : std::nullopt;
  }

  std::vector<std::uint8_t> writes;
  int reads = 0;
  std::function<std::uint8_t()> status;  // unset: switch released
  std::function<void(std::uint8_t)> onWrite;
  // A board that reports its switch changes, here only at the moments timedChange gives.
  bool reports = false;
  std::function<std::optional<std::chrono::nanoseconds>()> timedChange;
  // A board that tells each change of its switch: the changes the next read tells.
  bool listens = false;
  std::vector<platform::SwitchChange> toTell;
  std::function<void(const platform::SwitchChange&)> listener;
  std::optional<std::uint8_t> found;  // the data lines as found at the open
};

}  // namespace testsupport
