// Keys scripted by a test, each available from a given moment of a fake clock: a source of keys
// whose pending moment is its next key's, so that the one wait on the fake clock moves to it.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "console/input/keyboard.h"
#include "support/fake_clock.h"

namespace testsupport {

class FakeKeyboard final : public console::Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}

  // `key` in pollKey's form (one byte, or 0 and a scan code), typed at `at` (monotonic).
  void type(std::string key, std::chrono::nanoseconds at = std::chrono::nanoseconds{0}) {
    keys_.push_back({std::move(key), at});
  }

  bool pump() override { return true; }
  console::KeyString take() override {
    if (!holdsKey()) {
      return {};
    }
    std::string key = keys_.front().key;
    keys_.pop_front();
    ++taken;
    return key;
  }
  bool holdsKey() const override { return !keys_.empty() && keys_.front().at <= clock_.monotonic(); }
  void discard() override {
    while (holdsKey()) {
      keys_.pop_front();
    }
  }
  // Due when the next key comes; a key already there waits in the queue as a terminal's does.
  platform::WaitSource source() const override {
    if (keys_.empty() || keys_.front().at <= clock_.monotonic()) {
      return {-1, std::nullopt};
    }
    return {-1, keys_.front().at};
  }
  // With no key left, the input has ended.
  bool ended() const override { return keys_.empty(); }

  int taken = 0;

 private:
  struct Scripted {
    std::string key;
    std::chrono::nanoseconds at;
  };
  FakeClock& clock_;
  std::deque<Scripted> keys_;
};

}  // namespace testsupport
