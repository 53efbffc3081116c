#include "console/input/key_wait.h"

#include "runtime/run_time_error.h"

namespace console {

void KeyWait::pump() {
  for (;;) {
    // A stream's read blocks on its own, where no resize or continue would be drawn: it is made
    // once the one wait finds the descriptor readable.
    if (keyboard_.isStream() && !keyboard_.holdsKey()) {
      awaitStream();
    }
    if (keyboard_.pump()) {
      return;
    }
  }
}

void KeyWait::awaitStream() {
  platform::WaitSources sources;
  const std::size_t input = sources.add(keyboard_.source());
  if (sources.entries()[input].fd < 0) {
    return;  // nothing to sleep on: the read tells
  }
  while (!wait_.until(sources).readableAt(input)) {
  }
}

KeyString KeyWait::pollKey() {
  for (;;) {
    pump();
    if (KeyString key = keyboard_.take(); !key.empty()) {
      return key;
    }
    if (!keyboard_.isStream()) {
      return {};
    }
    if (keyboard_.ended()) {
      runtime::endProgram();
    }
    sleepOnce(std::nullopt, nullptr);
  }
}

KeyString KeyWait::waitKey(std::optional<std::chrono::nanoseconds> deadline, std::source_location where) {
  // A stream's reads wait for its next byte whatever the deadline.
  if (keyboard_.isStream()) {
    deadline.reset();
  }
  for (;;) {
    pump();
    if (KeyString key = keyboard_.take(); !key.empty()) {
      return shortForm(key);
    }
    if (keyboard_.ended()) {
      runtime::raiseRunTimeError(runtime::ERROR_INPUT_PAST_END, where);
    }
    if (deadline && wait_.clock().monotonic() >= *deadline) {
      return {};
    }
    sleepOnce(deadline, nullptr);
  }
}

platform::WakeReason KeyWait::awaitInput(std::optional<std::chrono::nanoseconds> deadline,
                                         const platform::Board* board) {
  if (keyboard_.holdsKey()) {
    return {};
  }
  return sleepOnce(deadline, board);
}

platform::WakeReason KeyWait::awaitBoard(std::optional<std::chrono::nanoseconds> deadline,
                                         const platform::Board& board) {
  if (keyboard_.isStream()) {
    return sleepOnce(deadline, &board, false);
  }
  return awaitInput(deadline, &board);
}

void KeyWait::sleepUntil(std::chrono::nanoseconds deadline) {
  // A stream is read only by the reads: a file is always readable.
  const bool withInput = !keyboard_.isStream();
  while (wait_.clock().monotonic() < deadline) {
    sleepOnce(deadline, nullptr, withInput);
    if (withInput) {
      pump();
    }
  }
}

platform::WakeReason KeyWait::sleepOnce(std::optional<std::chrono::nanoseconds> deadline, const platform::Board* board,
                                        bool withInput) {
  platform::WaitSources sources;
  sources.add({-1, deadline});
  const std::size_t input = withInput ? sources.add(keyboard_.source()) : 0;
  if (board != nullptr) {
    sources.add(platform::boardSource(*board, wait_.clock()));
  }
  const platform::WakeReason woken = wait_.until(sources);
  if (withInput) {
    keyboard_.slept(woken.readableAt(input));
  }
  return woken;
}

}  // namespace console
