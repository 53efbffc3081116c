// Terminal input bytes to PC key pairs and mouse events, with the time passed in by the caller:
// the tokenizer cuts the bytes, the terminal's keys say what each token means.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/input/input_event.h"
#include "console/input/input_tokenizer.h"
#include "console/input/terminal_keys.h"

namespace console {

class TerminalInput {
 public:
  // The common forms only.
  TerminalInput() = default;
  explicit TerminalInput(TerminalKeys keys) : keys_(std::move(keys)) {}
  // For the terminal named `term` as in TERM: its terminfo entry's key strings as well, where it
  // has one.
  static TerminalInput forTerminal(const char* term);

  // Appends bytes read from the terminal; they may end anywhere, even inside a sequence.
  void feed(std::string_view bytes);

  // The next event in arrival order, or nullopt when none is complete yet. An unfinished sequence
  // is held until ESCAPE_WAIT_TIME after the call that first found it unfinished, then taken as
  // it stands. Keys the PC has no code for, and other reports, are skipped.
  std::optional<InputEvent> next(std::chrono::nanoseconds now);

  // When next() should be called again for held bytes; nullopt when nothing is held. Valid after
  // next() has returned nullopt.
  std::optional<std::chrono::nanoseconds> pendingDeadline() const { return tokenizer_.deadline(); }

 private:
  InputTokenizer tokenizer_;
  TerminalKeys keys_;
  std::string bytes_;      // what arrived, from `taken_` on not yet read
  std::size_t taken_ = 0;
};

}  // namespace console
