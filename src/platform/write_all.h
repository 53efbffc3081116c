// The one write loop: all of a buffer to a descriptor, again after EINTR and short writes.
#pragma once

#include <chrono>
#include <string_view>

namespace platform {

// How long, in all, a write may wait for a full non-blocking descriptor to take bytes again.
inline constexpr std::chrono::milliseconds NO_WAIT{0};
inline constexpr std::chrono::milliseconds WAIT_FOREVER = std::chrono::milliseconds::max();

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the failure that stopped it (EAGAIN
// once `waitForRoom` has run out; EIO for a write that took nothing, or a descriptor that hung up
// while it waited). Async-signal-safe; never allocates.
int writeAll(int fd, std::string_view bytes, std::chrono::milliseconds waitForRoom = NO_WAIT);

// The same on a descriptor that may block, waiting at most `waitForRoom`: it is non-blocking for
// the time of the write, its status flags (shared with whoever else holds it) put back after.
// For the restore at exit, which a stalled reader must not hold up. Async-signal-safe.
int writeBounded(int fd, std::string_view bytes, std::chrono::milliseconds waitForRoom);

}  // namespace platform
