// The terminal's modes: saved as found, switched to the program's mode, restored on the way out.
#pragma once

#include <termios.h>

namespace machine {

class TerminalModes {
 public:
  // Saves the modes of `fd` (a terminal). Changes nothing yet.
  explicit TerminalModes(int fd);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Keys arrive byte by byte, unechoed, with signal keys, flow control and literal-next off, and
  // output goes out as written. Pending input is kept (keys typed ahead survive).
  void enterProgramMode();
  // Puts back the modes as they were found. Safe to call more than once.
  void restore();

  bool valid() const { return valid_; }

 private:
  int fd_;
  bool valid_ = false;
  bool changed_ = false;
  termios saved_{};
};

// The program's mode derived from the modes found: a pure function, for tests.
termios programModeFrom(const termios& found);

}  // namespace machine
