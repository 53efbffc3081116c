// The waits for keys, written once over the one wait and a keyboard: the two reads, the sleep on
// the input (and the board), and the sleep that only takes input in.
#pragma once

#include <chrono>
#include <optional>
#include <source_location>

#include "console/input/key_string.h"
#include "console/input/keyboard.h"
#include "platform/board.h"
#include "platform/wait.h"

namespace console {

class KeyWait {
 public:
  KeyWait(Keyboard& keyboard, platform::Wait& wait) : keyboard_(keyboard), wait_(wait) {}

  // The oldest waiting key in the full form, or the empty string; never waits on the terminal
  // (a stream is read as it comes). At the end of a redirected input it ends the program normally.
  KeyString pollKey();
  // Waits for a key and returns it in the short form; gives up with the empty string once
  // `deadline` (monotonic) has passed, except on a stream. At the end of the input: error 62.
  KeyString waitKey(std::optional<std::chrono::nanoseconds> deadline, std::source_location where);
  // Throws away every key typed so far.
  void discard() { keyboard_.discard(); }
  // Sleeps once on the input and `board` (null: none): returns at once (nothing woken) when a key
  // is waiting, else when input may have come, a signal was serviced, `board` may have changed
  // or `deadline` (monotonic; none: no deadline of the caller's) has passed, saying which woke it.
  platform::WakeReason awaitInput(std::optional<std::chrono::nanoseconds> deadline, const platform::Board* board);
  // The same, but a redirected input is not slept on (a file is always readable): there only
  // `board` and `deadline` end the sleep.
  platform::WakeReason awaitBoard(std::optional<std::chrono::nanoseconds> deadline, const platform::Board& board);
  // Sleeps until `deadline` (monotonic), meanwhile taking input in as it arrives (mouse reports
  // handled, keys kept in the type-ahead queue).
  void sleepUntil(std::chrono::nanoseconds deadline);

  platform::Wait& wait() const { return wait_; }

 private:
  void pump();
  // Sleeps in the one wait until a stream's descriptor is readable (or at its end), servicing
  // the signals that come meanwhile.
  void awaitStream();
  // One sleep: until `deadline`, on the keyboard's source unless `withInput` is false, and on
  // `board`'s when there is one.
  platform::WakeReason sleepOnce(std::optional<std::chrono::nanoseconds> deadline, const platform::Board* board,
                                 bool withInput = true);

  Keyboard& keyboard_;
  platform::Wait& wait_;
};

}  // namespace console
