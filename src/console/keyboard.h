// The keyboard: the type-ahead queue and the two reads, from the terminal or from a
// redirected standard input.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include "console/input_decoder.h"
#include "console/key_decoder.h"
#include "console/key_string.h"
#include "console/terminal_io.h"
#include "machine/board.h"
#include "machine/clock.h"
#include "machine/wait.h"

namespace console {

// The key string of a taken key: the full form (0 and the scan code for an extended key, as
// pollKey gives it) or the short form (the single byte 0, as waitKey gives it).
KeyString fullKeyString(KeyPair key);
KeyString shortKeyString(KeyPair key);

class Keyboard {
 public:
  explicit Keyboard(machine::Clock& clock) : wait_(clock) {}
  virtual ~Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The oldest waiting key, or the empty string; never waits on the terminal. At the end of a
  // redirected input it ends the program normally.
  virtual KeyString pollKey() = 0;
  // Waits for a key and returns it in one byte. At the end of a redirected input: error 62.
  virtual KeyString waitKey(std::source_location where) = 0;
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
  // Told of every key as it arrives, before it waits in the type-ahead queue (on a redirected
  // input, as it is read): the virtual board's Space presses the switch from that moment.
  void setArrivalListener(std::function<void(const KeyString&)> listener) { arrival_ = std::move(listener); }

 protected:
  void arrived(const KeyString& key) {
    if (arrival_) {
      arrival_(key);
    }
  }

 private:
  machine::Wait wait_;
  std::function<void(const KeyString&)> arrival_;
};

// Keys from the terminal, decoded into PC key pairs; mouse reports go to the mouse handler.
class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(TerminalIo& terminal, machine::Clock& clock, InputDecoder decoder);
  KeyString pollKey() override;
  KeyString waitKey(std::source_location where) override;
  void discardTypeAhead() override;
  machine::Woken awaitInput(std::optional<std::chrono::nanoseconds> deadline, const machine::Board* board) override;
  void sleepUntil(std::chrono::nanoseconds deadline) override;
  void setMouseHandler(std::function<void(const MouseEvent&)> handler) { mouseHandler_ = std::move(handler); }

 private:
  void pump();
  machine::Woken sleepOnce(std::optional<std::chrono::nanoseconds> deadline, const machine::Board* board);

  bool inputMayWait_ = true;  // false right after a sleep in which the terminal stayed unreadable

  TerminalIo& terminal_;
  InputDecoder decoder_;
  std::deque<KeyPair> typeAhead_;
  std::function<void(const MouseEvent&)> mouseHandler_;
};

// Keys from a redirected standard input: one byte per read, exactly as read.
class StreamKeyboard final : public Keyboard {
 public:
  StreamKeyboard(int fd, machine::Clock& clock) : Keyboard(clock), fd_(fd) {}
  KeyString pollKey() override;
  KeyString waitKey(std::source_location where) override;
  void discardTypeAhead() override {}
  machine::Woken awaitInput(std::optional<std::chrono::nanoseconds> deadline, const machine::Board* board) override;
  void sleepUntil(std::chrono::nanoseconds deadline) override;

 private:
  std::optional<char> readByte();

  int fd_;
};

}  // namespace console
