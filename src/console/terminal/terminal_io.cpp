#include "console/terminal/terminal_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/write_all.h"
#include "runtime/run_time_error.h"

namespace console {

namespace {

// A hang-up shows as EIO (or the end of the input); anything else is a terminal we cannot use.
[[noreturn]] void terminalGone(int error, bool writing) {
  if (error == EIO) {
    throw runtime::TerminalLost{};
  }
  throw runtime::TerminalFailed{error, writing};
}

}  // namespace

void FdTerminal::write(std::string_view bytes) {
  if (const int error = platform::writeAll(outputFd_, bytes, platform::WAIT_FOREVER); error != 0) {
    terminalGone(error, true);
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
      terminalGone(got == 0 ? EIO : errno, false);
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

std::optional<std::string> terminalAccessProblem(int inputFd, int outputFd) {
  const auto mode = [](int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_GETFL) & O_ACCMODE; };
  if (inputFd >= 0 && mode(inputFd) == O_WRONLY) {
    return "standard input is a terminal opened for writing only, so no key can be read; give "
           "ledboard its terminal for reading (or redirect standard input from a file)";
  }
  if (outputFd >= 0 && mode(outputFd) == O_RDONLY) {
    return "standard output is a terminal opened for reading only, so the screen cannot be drawn; "
           "give ledboard its terminal for writing (or redirect standard output to a file)";
  }
  return std::nullopt;
}

}  // namespace console
