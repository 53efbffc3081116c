// The keyboard: the type-ahead queue and the two reads, from the terminal or from a
// redirected standard input.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <source_location>

#include "console/input_decoder.h"
#include "console/key_decoder.h"
#include "console/key_string.h"
#include "console/terminal_io.h"
#include "machine/clock.h"

namespace console {

// The key string of a taken key: the full form (0 and the scan code for an extended key, as
// pollKey gives it) or the short form (the single byte 0, as waitKey gives it).
KeyString fullKeyString(KeyPair key);
KeyString shortKeyString(KeyPair key);

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The oldest waiting key, or the empty string; never waits on the terminal. At the end of a
  // redirected input it ends the program normally.
  virtual KeyString pollKey() = 0;
  // Waits for a key and returns it in one byte. At the end of a redirected input: error 62.
  virtual KeyString waitKey(std::source_location where) = 0;
  // Throws away every key typed so far.
  virtual void discardTypeAhead() = 0;
  // Sleeps up to `limit`, returning at once when a key is waiting or input arrives.
  virtual void napUntilInput(std::chrono::nanoseconds limit) = 0;
  // Sleeps for `limit`, meanwhile handling input that is no key (mouse reports) as it
  // arrives; keys typed meanwhile wait in the type-ahead queue.
  virtual void sleepFor(std::chrono::nanoseconds limit) = 0;

  // Run whenever a wait may have been woken by a resize or a continue.
  void setWakeHandler(std::function<void()> handler) { wakeHandler_ = std::move(handler); }
  // Told of every key as it arrives, before it waits in the type-ahead queue (on a redirected
  // input, as it is read): the virtual board's Space presses the switch from that moment.
  void setArrivalListener(std::function<void(const KeyString&)> listener) { arrival_ = std::move(listener); }

 protected:
  void woken() {
    if (wakeHandler_) {
      wakeHandler_();
    }
  }
  void arrived(const KeyString& key) {
    if (arrival_) {
      arrival_(key);
    }
  }

 private:
  std::function<void()> wakeHandler_;
  std::function<void(const KeyString&)> arrival_;
};

// Keys from the terminal, decoded into PC key pairs; mouse reports go to the mouse handler.
class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(TerminalIo& terminal, machine::Clock& clock, InputDecoder decoder);
  KeyString pollKey() override;
  KeyString waitKey(std::source_location where) override;
  void discardTypeAhead() override;
  void napUntilInput(std::chrono::nanoseconds limit) override;
  void sleepFor(std::chrono::nanoseconds limit) override;
  void setMouseHandler(std::function<void(const MouseEvent&)> handler) { mouseHandler_ = std::move(handler); }

 private:
  void pump();
  void napFor(std::chrono::nanoseconds limit);

  bool inputMayWait_ = true;  // false right after a nap that ran out with nothing readable

  TerminalIo& terminal_;
  machine::Clock& clock_;
  InputDecoder decoder_;
  std::deque<KeyPair> typeAhead_;
  std::function<void(const MouseEvent&)> mouseHandler_;
};

// Keys from a redirected standard input: one byte per read, exactly as read.
class StreamKeyboard final : public Keyboard {
 public:
  StreamKeyboard(int fd, machine::Clock& clock) : fd_(fd), clock_(clock) {}
  KeyString pollKey() override;
  KeyString waitKey(std::source_location where) override;
  void discardTypeAhead() override {}
  void napUntilInput(std::chrono::nanoseconds limit) override;
  void sleepFor(std::chrono::nanoseconds limit) override;

 private:
  std::optional<char> readByte();

  int fd_;
  machine::Clock& clock_;
};

}  // namespace console
