/*
 * Sorts a failed write by its errno into output that is merely lost or a run-time error number,
 * which goes back to the caller as a value, not an exception.
 */
#include "runtime/output_stream.h"


#include <cerrno>

#include "platform/write_all.h"
#include "runtime/run_time_error.h"

namespace runtime {

std::optional<int> errorNumberForWriteFailure(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    // With SIGPIPE at its default action, the signal ends the process before this value is seen.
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
  if (const int failure = platform::writeAll(fd_, bytes); failure != 0) {
    return errorNumberForWriteFailure(failure);
  }
  return std::nullopt;
}

}  // namespace runtime
