/*
 * Pushes a whole buffer through write(), polling for room when the descriptor is full, and reports
 * failure as an errno value. writeBounded makes a blocking descriptor non-blocking around
 * writeAll, so that a full one gives EAGAIN and the time limit can take effect.
 */
#include "platform/write_all.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::chrono::milliseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds{now.tv_sec} + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::nanoseconds{now.tv_nsec});
}

}  // namespace

int writeAll(int fd, std::string_view bytes, std::chrono::milliseconds waitForRoom) {
  // Kept apart because adding the largest millisecond count to the present time would overflow.
  const bool forever = waitForRoom == WAIT_FOREVER;
  std::chrono::milliseconds end{};  // set at the first full write: most writes never need it
  bool full = false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      return EIO;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    }
    int timeout = -1;
    if (!forever) {
      // The end is set once, so the limit covers all the waits of this call together. With NO_WAIT
      // nothing is left at once, and EAGAIN is returned without a poll.
      if (!full) {
        full = true;
        end = monotonicNow() + waitForRoom;
      }
      const std::chrono::milliseconds left = end - monotonicNow();
      if (left <= NO_WAIT) {
        return EAGAIN;
      }
      // One more than the whole milliseconds left: with 5 left the poll gets 6, so a full timeout
      // lands at or past the end.
      timeout = static_cast<int>(left.count()) + 1;
    }
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, timeout) > 0 && (room.revents & POLLOUT) == 0 && (room.revents & (POLLHUP | POLLERR)) != 0) {
      return EIO;  // hung up while full: no room will ever come
    }
  }
  return 0;
}

int writeBounded(int fd, std::string_view bytes, std::chrono::milliseconds waitForRoom) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  const int error = writeAll(fd, bytes, waitForRoom);
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
  return error;
}

}  // namespace platform
