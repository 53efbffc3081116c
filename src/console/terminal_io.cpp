#include "console/terminal_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "machine/signals.h"

namespace console {

void FdTerminal::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(outputFd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EAGAIN) {
      pollfd wait{outputFd_, POLLOUT, 0};
      ::poll(&wait, 1, 100);
      continue;
    }
    if (written <= 0) {
      machine::hangUp();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string FdTerminal::readAvailable() {
  std::string bytes;
  if (inputFd_ < 0) {
    return bytes;
  }
  for (;;) {
    pollfd ready{inputFd_, POLLIN, 0};
    const int found = ::poll(&ready, 1, 0);
    if (found < 0 && errno == EINTR) {
      continue;
    }
    if (found <= 0) {
      return bytes;
    }
    if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      return bytes;
    }
    char buffer[4096];
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      machine::hangUp();
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) {
      return bytes;
    }
  }
}

std::optional<TerminalSize> FdTerminal::size() {
  winsize size{};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_col, size.ws_row};
}

bool terminalCanPositionCursor(const char* term) {
  if (term == nullptr) {
    return false;
  }
  const std::string_view name = term;
  return !name.empty() && name != "dumb" && name != "unknown";
}

}  // namespace console
