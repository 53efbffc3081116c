// The keys typed while the board opens (an Arduino answers seconds after its reset): kept for the
// keyboard as typed, but Ctrl+C or Esc among them gives up the start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "console/input/terminal_input.h"
#include "platform/clock.h"
#include "platform/wait.h"

namespace console {

class OpeningKeys {
 public:
  // The key that gives up the start.
  enum class GiveUp { CTRL_C, ESC };

  // No more is read past this; the kernel's queue keeps the rest for the keyboard.
  static constexpr std::size_t KEPT_MAX = 4096;

  // Keys from the terminal on `fd` (-1: none is watched), decoded as `input` decodes them.
  OpeningKeys(int fd, platform::Clock& clock, TerminalInput input)
      : fd_(fd), clock_(clock), decoder_(std::move(input)) {}

  // What a wait watches for them: the terminal, and the moment a lone Esc is complete.
  platform::WaitSource source() const;
  // Takes in what has arrived, without waiting: the key that gives up the start, when one was
  // typed (and complete).
  std::optional<GiveUp> poll();
  // Every byte taken in, for the keyboard to read first; none is kept after.
  std::string takeBytes() { return std::move(bytes_); }

 private:
  int fd_;
  platform::Clock& clock_;
  TerminalInput decoder_;
  std::string bytes_;    // as read, at most KEPT_MAX
  bool ended_ = false;   // the terminal hung up or failed: the keyboard will tell
};

}  // namespace console
