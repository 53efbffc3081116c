#include "machine/output_stream.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "machine/run_time_error.h"
#include "machine/write_all.h"

namespace machine {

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

std::optional<int> errorNumberForWriteFailure(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE:
      return std::nullopt;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_PERMISSION_DENIED;
    case ENXIO:
    case ENODEV:
      return ERROR_DEVICE_UNAVAILABLE;
    case EAGAIN:
    case ETIMEDOUT:
      return ERROR_DEVICE_TIMEOUT;
    default:
      return ERROR_DEVICE_IO;
  }
}

std::optional<int> OutputStream::write(std::string_view bytes) {
  if (const int failure = writeAll(fd_, bytes); failure != 0) {
    return errorNumberForWriteFailure(failure);
  }
  return std::nullopt;
}

}  // namespace machine
