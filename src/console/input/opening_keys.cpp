/*
 * Drains the terminal without blocking, giving each chunk both to the kept bytes and to the
 * decoder, whose events are then searched for Ctrl+C or Esc.
 */
#include "console/input/opening_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <variant>

namespace console {

platform::WaitSource OpeningKeys::source() const {
  // A descriptor no longer read could stay readable and end each wait at once, so only the
  // decoder's deadline remains.
  if (fd_ < 0 || ended_ || bytes_.size() >= KEPT_MAX) return {-1, decoder_.pendingDeadline()};
  return {fd_, decoder_.pendingDeadline()};
}

std::optional<OpeningKeys::GiveUp> OpeningKeys::poll() {
  while (fd_ >= 0 && !ended_ && bytes_.size() < KEPT_MAX) {
    pollfd ready{fd_, POLLIN, 0};
    const int found = ::poll(&ready, 1, 0);
    if (found < 0 && errno == EINTR) continue;
    if (found <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) break;
    char buffer[512];
    // With 4000 bytes kept, at most 96 more are read.
    const std::size_t room = std::min(sizeof buffer, KEPT_MAX - bytes_.size());
    const ssize_t got = ::read(fd_, buffer, room);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      ended_ = true;
      break;
    }
    bytes_.append(buffer, static_cast<std::size_t>(got));
    decoder_.feed({buffer, static_cast<std::size_t>(got)});
  }
  // Runs even when nothing was read: a lone Esc completes only by time passing.
  while (const auto event = decoder_.next(clock_.monotonic())) {
    const auto* key = std::get_if<KeyPair>(&*event);
    if (key == nullptr) continue;
    if (key->character == 3) return GiveUp::CTRL_C;
    if (key->character == 27) return GiveUp::ESC;
  }
  return std::nullopt;
}

}  // namespace console
