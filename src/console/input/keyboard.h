// The keyboard as a source of keys, from the terminal or from a redirected standard input.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "console/input/key_decoder.h"
#include "console/input/key_string.h"
#include "console/input/terminal_input.h"
#include "console/terminal/terminal_io.h"
#include "platform/clock.h"
#include "platform/wait.h"

namespace console {

// The key string of a taken key: the full form (0 and the scan code for an extended key, as
// pollKey gives it) or the short form (the single byte 0, as waitKey gives it).
KeyString fullKeyString(KeyPair key);
KeyString shortKeyString(KeyPair key);
// The short form of a key string given in the full form.
KeyString shortForm(const KeyString& full);

// What the keyboard tells of the input as it arrives, besides queuing the keys.
struct KeyListeners {
  // Every key, before it waits in the type-ahead queue (on a redirected input, as it is read):
  // the virtual board's Space presses the switch from that moment.
  std::function<void(const KeyString&)> arrival;
  // Every mouse report (only the terminal's keyboard has them).
  std::function<void(const MouseEvent&)> mouse;
};

// A source of keys: takes in what has arrived and gives the keys out oldest first. It never
// sleeps on its own account; the console's waits sleep on its descriptor and its moment.
class Keyboard {
 public:
  explicit Keyboard(KeyListeners listeners = {}) : listeners_(std::move(listeners)) {}
  virtual ~Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Takes in what has arrived without waiting for more (a stream's read blocks as its input
  // does). False when a signal cut the read short: it is serviced and the pump done again.
  virtual bool pump() = 0;
  // The oldest key taken in, in the full form (fullKeyString), or the empty string.
  virtual KeyString take() = 0;
  // A key is waiting to be taken.
  virtual bool holdsKey() const = 0;
  // Throws away every key typed so far.
  virtual void discard() = 0;
  // What a wait sleeps on for it: its descriptor and the moment its pending input is due.
  virtual platform::WaitSource source() const = 0;
  // Told after each sleep on its source whether the descriptor woke the sleep.
  virtual void slept(bool /*readable*/) {}
  // Its input has ended: no key will come.
  virtual bool ended() const = 0;
  // A redirected input is read as it comes: both reads wait for its next byte whatever the
  // deadline (in the one wait, until its descriptor is readable: a read could block on its own),
  // its end ends pollKey's program, and it is not read while the program only sleeps.
  virtual bool isStream() const { return false; }

 protected:
  void arrived(const KeyString& key) {
    if (listeners_.arrival) {
      listeners_.arrival(key);
    }
  }
  void moused(const MouseEvent& event) {
    if (listeners_.mouse) {
      listeners_.mouse(event);
    }
  }

 private:
  KeyListeners listeners_;
};

// The type-ahead queue holds as many keys as the PC's keyboard buffer did: past it, a key struck
// is dropped with the bell, so a flood keeps memory flat and an Esc typed after it is near.
inline constexpr std::size_t TYPE_AHEAD_CAPACITY = 15;
// A flood of dropped keys rings the bell at most this often, not once per key.
inline constexpr std::chrono::milliseconds FULL_QUEUE_BELL_INTERVAL{100};

// Keys from the terminal, decoded into PC key pairs; mouse reports go to the mouse listener.
class TerminalKeyboard final : public Keyboard {
 public:
  // `clock` times the decoder's wait for the rest of an escape sequence. A key that finds the
  // type-ahead queue full is told to the arrival listener all the same (the virtual board's
  // switch is pressed), then dropped, and the bell is written to `terminal`. `typedAhead`: bytes
  // read from the terminal before the keyboard was made, taken in first.
  TerminalKeyboard(TerminalIo& terminal, platform::Clock& clock, TerminalInput input, KeyListeners listeners = {},
                   std::string_view typedAhead = {});
  bool pump() override;
  KeyString take() override;
  bool holdsKey() const override { return !typeAhead_.empty(); }
  void discard() override;
  // A half-read escape sequence is due when its wait time runs out.
  platform::WaitSource source() const override { return {terminal_.inputFd(), decoder_.pendingDeadline()}; }
  void slept(bool readable) override;
  bool ended() const override { return false; }

 private:
  // Reads and decodes what has arrived; the keys go to the queue when `queue`, else nowhere.
  void takeIn(bool queue);

  bool inputMayWait_ = true;  // false right after a sleep in which the terminal stayed unreadable

  TerminalIo& terminal_;
  platform::Clock& clock_;
  TerminalInput decoder_;
  std::deque<KeyPair> typeAhead_;  // at most TYPE_AHEAD_CAPACITY keys
  std::optional<std::chrono::nanoseconds> lastBell_;  // monotonic; none: never rung
};

// Keys from a redirected standard input: one byte per read, exactly as read.
class StreamKeyboard final : public Keyboard {
 public:
  // Mouse listeners are never told: a stream carries no mouse reports.
  explicit StreamKeyboard(int fd, KeyListeners listeners = {}) : Keyboard(std::move(listeners)), fd_(fd) {}
  // Reads one byte unless one is held.
  bool pump() override;
  KeyString take() override;
  bool holdsKey() const override { return held_.has_value(); }
  void discard() override {}
  platform::WaitSource source() const override { return {fd_, std::nullopt}; }
  // The last read found the end (or failed: a failing input ends like an exhausted one).
  bool ended() const override { return ended_; }
  bool isStream() const override { return true; }

 private:
  int fd_;
  std::optional<char> held_;
  bool ended_ = false;
};

}  // namespace console
