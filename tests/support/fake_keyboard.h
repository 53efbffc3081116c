// Keys scripted by a test, each available from a given moment of a fake clock.
#pragma once

#include <chrono>
#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "console/input/keyboard.h"
#include "machine/run_time_error.h"
#include "support/fake_clock.h"

namespace testsupport {

class FakeKeyboard final : public console::Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : Keyboard(clock), clock_(clock) {}

  // `key` in pollKey's form (one byte, or 0 and a scan code), typed at `at` (monotonic).
  void type(std::string key, std::chrono::nanoseconds at = std::chrono::nanoseconds{0}) {
    keys_.push_back({std::move(key), at});
  }

  console::KeyString pollKey() override {
    if (keys_.empty() || keys_.front().at > clock_.monotonic()) {
      return {};
    }
    std::string key = keys_.front().key;
    keys_.pop_front();
    ++taken;
    return key;
  }
  // Waits by moving the clock to the next key, or to `deadline` if that comes first; with no
  // key left, the input has ended.
  console::KeyString waitKeyUntil(std::optional<std::chrono::nanoseconds> deadline,
                                  std::source_location where) override {
    if (keys_.empty()) {
      machine::raiseRunTimeError(machine::ERROR_INPUT_PAST_END, where);
    }
    if (deadline && keys_.front().at > *deadline) {
      if (*deadline > clock_.monotonic()) clock_.advance(*deadline - clock_.monotonic());
      return {};
    }
    if (keys_.front().at > clock_.monotonic()) {
      clock_.advance(keys_.front().at - clock_.monotonic());
    }
    std::string key = keys_.front().key.substr(0, 1);
    keys_.pop_front();
    ++taken;
    return key;
  }
  void discardTypeAhead() override {
    while (!keys_.empty() && keys_.front().at <= clock_.monotonic()) {
      keys_.pop_front();
    }
  }
  // Sleeps in the one wait, ended by the next key's moment as a terminal's input would end it.
  machine::Woken awaitInput(std::optional<std::chrono::nanoseconds> deadline,
                            const machine::Board* board) override {
    if (!keys_.empty() && keys_.front().at <= clock_.monotonic()) {
      return {.input = true};
    }
    if (!keys_.empty()) {
      deadline = deadline ? std::min(*deadline, keys_.front().at) : keys_.front().at;
    }
    return wait().until(deadline, {.board = board});
  }
  void sleepUntil(std::chrono::nanoseconds deadline) override {
    while (clock_.monotonic() < deadline) {
      wait().until(deadline, {});
    }
  }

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
