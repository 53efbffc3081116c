#include "platform/own_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// The terminal behind a descriptor: for /dev/tty and /dev/console the one they stand for.
std::optional<dev_t> terminalDevice(int fd) {
  if (fd < 0 || !::isatty(fd)) return std::nullopt;
  unsigned int encoded = 0;
  if (::ioctl(fd, TIOCGDEV, &encoded) == 0) {
    // The kernel's 32-bit form: minor's low byte, 12 bits of major, then the rest of minor.
    return ::makedev((encoded >> 8) & 0xfffU, (encoded & 0xffU) | ((encoded >> 12) & 0xfff00U));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  return info.st_rdev;
}

std::optional<dev_t> controllingTerminal() {
  const UniqueFd fd(::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;  // none: a daemon's, or a session without one
  return terminalDevice(fd.get());
}

}  // namespace

bool isOwnTerminal(int fd, int alsoFd) {
  const std::optional<dev_t> device = terminalDevice(fd);
  if (!device) return false;
  // /dev/tty is the controlling terminal by definition, even where TIOCGDEV is missing.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == ::makedev(5, 0)) return true;
  for (const int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, alsoFd}) {
    if (terminalDevice(own) == device) return true;
  }
  return controllingTerminal() == device;
}

bool sameDestination(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (a < 0 || b < 0 || ::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) {
    if (first.st_rdev == second.st_rdev) return true;
    // /dev/tty has a device number of its own; a process has one controlling terminal.
    const pid_t session = ::tcgetsid(a);
    return session >= 0 && session == ::tcgetsid(b);
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace platform
