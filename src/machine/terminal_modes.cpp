#include "machine/terminal_modes.h"

#include "machine/signals.h"

namespace machine {

termios programModeFrom(const termios& found) {
  termios mode = found;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

TerminalModes::TerminalModes(int fd) : fd_(fd) { valid_ = tcgetattr(fd_, &saved_) == 0; }

TerminalModes::~TerminalModes() { restore(); }

void TerminalModes::enterProgramMode() {
  if (!valid_) {
    return;
  }
  const termios mode = programModeFrom(saved_);
  // TCSANOW, not TCSAFLUSH: keys typed while the program starts must survive.
  if (tcsetattr(fd_, TCSANOW, &mode) == 0) {
    changed_ = true;
    registerTerminalForSignals(fd_, saved_, mode);
  }
}

void TerminalModes::restore() {
  if (changed_) {
    tcsetattr(fd_, TCSANOW, &saved_);
    changed_ = false;
    unregisterTerminalForSignals();
  }
}

}  // namespace machine
