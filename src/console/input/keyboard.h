// The keyboard: the type-ahead queue and the two reads, from the terminal or from a
// redirected standard input.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <source_location>

#include "console/input/key_decoder.h"
#include "console/input/key_string.h"
#include "console/input/terminal_input.h"
#include "console/terminal/terminal_io.h"
#include "machine/board.h"
#include "machine/clock.h"
#include "machine/wait.h"

namespace console {

// The key string of a taken key: the full form (0 and the scan code for an extended key, as
// pollKey gives it) or the short form (the single byte 0, as waitKey gives it).
KeyString fullKeyString(KeyPair key);
KeyString shortKeyString(KeyPair key);

// What the keyboard tells of the input as it arrives, besides queuing the keys.
struct KeyListeners {
  // Every key, before it waits in the type-ahead queue (on a redirected input, as it is read):
  // the virtual board's Space presses the switch from that moment.
  std::function<void(const KeyString&)> arrival;
  // Every mouse report (only the terminal's keyboard has them).
  std::function<void(const MouseEvent&)> mouse;
};

class Keyboard {
 public:
  explicit Keyboard(machine::Clock& clock, KeyListeners listeners = {})
      : wait_(clock), listeners_(std::move(listeners)) {}
  virtual ~Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The oldest waiting key, or the empty string; never waits on the terminal. At the end of a
  // redirected input it ends the program normally.
  virtual KeyString pollKey() = 0;
  // Waits for a key and returns it in one byte. At the end of a redirected input: error 62.
  KeyString waitKey(std::source_location where) { return waitKeyUntil(std::nullopt, where); }
  // The same, but gives up with the empty string once `deadline` (monotonic) has passed.
  virtual KeyString waitKeyUntil(std::optional<std::chrono::nanoseconds> deadline, std::source_location where) = 0;
  // Throws away every key typed so far.
  virtual void discardTypeAhead() = 0;
  // Sleeps once in the wait, on the input and `board`: returns at once when a key is waiting,
  // else when input may have come, a signal was serviced, `board` may have changed or `deadline`
  // (monotonic; none: no deadline of the caller's) has passed.
  virtual machine::Woken awaitInput(std::optional<std::chrono::nanoseconds> deadline,
                                    const machine::Board* board) = 0;
  // Sleeps until `deadline` (monotonic), meanwhile handling input that is no key (mouse reports)
  // as it arrives; keys typed meanwhile wait in the type-ahead queue.
  virtual void sleepUntil(std::chrono::nanoseconds deadline) = 0;

  // The one wait, in which every sleep of the keyboard and the console happens.
  machine::Wait& wait() { return wait_; }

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
  machine::Wait wait_;
  KeyListeners listeners_;
};

// Keys from the terminal, decoded into PC key pairs; mouse reports go to the mouse listener.
class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(TerminalIo& terminal, machine::Clock& clock, TerminalInput input, KeyListeners listeners = {});
  KeyString pollKey() override;
  KeyString waitKeyUntil(std::optional<std::chrono::nanoseconds> deadline, std::source_location where) override;
  void discardTypeAhead() override;
  machine::Woken awaitInput(std::optional<std::chrono::nanoseconds> deadline, const machine::Board* board) override;
  void sleepUntil(std::chrono::nanoseconds deadline) override;

 private:
  void pump();
  machine::Woken sleepOnce(std::optional<std::chrono::nanoseconds> deadline, const machine::Board* board);

  bool inputMayWait_ = true;  // false right after a sleep in which the terminal stayed unreadable

  TerminalIo& terminal_;
  TerminalInput decoder_;
  std::deque<KeyPair> typeAhead_;
};

// Keys from a redirected standard input: one byte per read, exactly as read.
class StreamKeyboard final : public Keyboard {
 public:
  // Mouse listeners are never told: a stream carries no mouse reports.
  StreamKeyboard(int fd, machine::Clock& clock, KeyListeners listeners = {})
      : Keyboard(clock, std::move(listeners)), fd_(fd) {}
  KeyString pollKey() override;
  // Its reads wait for the next byte whatever the deadline: a stream is read as it comes.
  KeyString waitKeyUntil(std::optional<std::chrono::nanoseconds> deadline, std::source_location where) override;
  void discardTypeAhead() override {}
  machine::Woken awaitInput(std::optional<std::chrono::nanoseconds> deadline, const machine::Board* board) override;
  void sleepUntil(std::chrono::nanoseconds deadline) override;

 private:
  std::optional<char> readByte();

  int fd_;
};

}  // namespace console
