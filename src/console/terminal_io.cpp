#include "console/terminal_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "machine/run_time_error.h"
#include "machine/write_all.h"

namespace console {

void FdTerminal::write(std::string_view bytes) {
  if (machine::writeAll(outputFd_, bytes, machine::WAIT_FOREVER) != 0) {
    throw machine::TerminalLost{};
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
      throw machine::TerminalLost{};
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

}  // namespace console
