#include "platform/terminal_restore.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/own_terminal.h"
#include "platform/write_all.h"

namespace platform {

namespace {

// How long the restore waits for a stalled terminal to take the bytes before giving up: a
// terminal whose reader has stopped must not keep the process from ending.
constexpr std::chrono::milliseconds BYTES_WAIT_LIMIT{200};

}  // namespace

termios programModeFrom(const termios& found) {
  termios mode = found;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

TerminalRestore::TerminalRestore(int modesFd, int bytesFd) : modesFd_(modesFd), bytesFd_(bytesFd) {
  modesSaved_ = modesFd_ >= 0 && tcgetattr(modesFd_, &saved_) == 0;
  program_ = programModeFrom(saved_);
}

TerminalRestore::~TerminalRestore() { restore(); }

void TerminalRestore::enterProgramMode() {
  if (!modesSaved_) {
    return;
  }
  // TCSANOW, not TCSAFLUSH: keys typed while the program starts must survive.
  int changed = tcsetattr(modesFd_, TCSANOW, &program_);
  // Started in the background, the change stops the program (SIGTTOU) until it is brought to the
  // foreground, and then fails with EINTR: the modes are read again as the shell now leaves them
  // for its foreground job, and changed.
  while (changed != 0 && errno == EINTR) {
    if (tcgetattr(modesFd_, &saved_) == 0) {
      program_ = programModeFrom(saved_);
    }
    changed = tcsetattr(modesFd_, TCSANOW, &program_);
  }
  if (changed == 0) {
    modesChanged_ = true;
    addRestoreHook(signalHook_);
  }
}

void TerminalRestore::setBytes(std::string_view bytes, bool leaveMidLine, bool popsTitle) {
  const int next = current_.load() == 0 ? 1 : 0;
  const std::size_t length = std::min(bytes.size(), BYTES_MAX);
  std::memcpy(buffers_[static_cast<std::size_t>(next)].bytes.data(), bytes.data(), length);
  buffers_[static_cast<std::size_t>(next)].length = length;
  buffers_[static_cast<std::size_t>(next)].midLine = leaveMidLine;
  buffers_[static_cast<std::size_t>(next)].popsTitle = popsTitle;
  current_ = next;
  bytesOut_ = false;
}

std::string_view TerminalRestore::bytes() const {
  const int index = current_.load();
  return index < 0 ? std::string_view{} : std::string_view(buffers_[static_cast<std::size_t>(index)].bytes.data(), buffers_[static_cast<std::size_t>(index)].length);
}

void TerminalRestore::restore() {
  if (restored_) {
    return;
  }
  restored_ = true;
  removeRestoreHook(signalHook_);
  putBack();
}

void TerminalRestore::putBack() const {
  // The modes first: they never wait on the reader, the bytes may.
  if (modesChanged_) {
    tcsetattr(modesFd_, TCSANOW, &saved_);
  }
  const int index = current_.load();
  const std::string_view out = bytes();
  if (bytesFd_ < 0 || out.empty() || bytesOut_.exchange(true)) {
    return;
  }
  // Non-blocking for the bounded wait; the status flags are shared with the shell that started us.
  const int flags = fcntl(bytesFd_, F_GETFL);
  if (flags < 0 || fcntl(bytesFd_, F_SETFL, flags | O_NONBLOCK) < 0) {
    return;
  }
  if (writeAll(bytesFd_, out, BYTES_WAIT_LIMIT) == 0 && buffers_[static_cast<std::size_t>(index)].popsTitle) {
    titlePopped_ = true;
  }
  fcntl(bytesFd_, F_SETFL, flags);
}

void TerminalRestore::beginMessageLine(int messageFd) const {
  const int index = current_.load();
  // Put back by restore() or, before an ending signal's message, by the signal's hook.
  const bool putBack = restored_ || bytesOut_.load();
  if (!putBack || index < 0 || !buffers_[static_cast<std::size_t>(index)].midLine || !sameDestination(messageFd, bytesFd_)) {
    return;
  }
  writeBounded(bytesFd_, "\r\n", BYTES_WAIT_LIMIT);
}

void TerminalRestore::onSignal(const void* self, RestoreMoment moment) {
  const auto& restore = *static_cast<const TerminalRestore*>(self);
  if (moment == RestoreMoment::continuing) {
    restore.resume();
  } else {
    restore.putBack();
  }
}

void TerminalRestore::resume() const {
  if (modesChanged_) {
    tcsetattr(modesFd_, TCSANOW, &program_);
  }
}

}  // namespace platform
