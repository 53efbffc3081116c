#include "boards/firmata/network_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "boards/firmata/firmata_messages.h"
#include "boards/firmata/network_messages.h"
#include "boards/firmata/telnet_codec.h"

namespace boards {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The bytes taken from the peer at the close, at most, before the socket goes anyway.
constexpr std::size_t MOST_TAKEN_AT_CLOSE = 64 * 1024;
// Telnet answers held for a server that stops reading; one that keeps asking past this is gone.
constexpr std::size_t MOST_ANSWERS_HELD = 4096;

// A name's lookup in a thread of its own, which the opener stops waiting for at its bound; the
// thread then finishes alone and the last of the two to let go frees this.
struct Lookup {
  std::mutex mutex;
  Resolution result;
  platform::UniqueFd readEnd;  // readable once the result is there
  platform::UniqueFd writeEnd;
};

Resolution lookUp(const std::string& host, std::uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  Resolution resolution;
  resolution.error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolution.error != 0) return resolution;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    NetworkAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.size = entry->ai_addrlen;
    resolution.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return resolution;
}

bool isNumericHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

// Sleeps in the program's wait until `fd` is readable or `deadline` (monotonic) passed; true
// when it is readable.
bool sleepFor(platform::Wait& wait, int fd, nanoseconds deadline) {
  platform::WaitSources sources;
  sources.add({-1, deadline});
  const std::size_t place = sources.add({fd, std::nullopt});
  return wait.until(sources).readableAt(place);
}

// Looks `choice.host` up within the bound; the addresses, or the message why none.
std::variant<std::vector<NetworkAddress>, std::string> resolve(const FirmataChoice& choice, platform::Wait& wait,
                                                               const NetworkTiming& timing, const Resolver& resolver) {
  Resolution result;
  if (isNumericHost(choice.host)) {
    result = lookUp(choice.host, choice.port, AI_NUMERICHOST);
  } else {
    auto lookup = std::make_shared<Lookup>();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return firmata::connectFailed(choice, errno);
    lookup->readEnd.reset(ends[0]);
    lookup->writeEnd.reset(ends[1]);
    // The thread takes no signal: they stay the main thread's, whose handlers put the terminal back.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
      std::thread([lookup, resolver, host = choice.host, port = choice.port] {
        Resolution found = resolver(host, port);
        const std::lock_guard lock(lookup->mutex);
        lookup->result = std::move(found);
        [[maybe_unused]] const ssize_t ignored = ::write(lookup->writeEnd.get(), "x", 1);
      }).detach();
    } catch (const std::system_error&) {
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) return firmata::connectFailed(choice, EAGAIN);
    const nanoseconds giveUp = wait.clock().monotonic() + nanoseconds(timing.resolveWait);
    for (;;) {
      if (sleepFor(wait, lookup->readEnd.get(), giveUp)) break;
      if (wait.clock().monotonic() >= giveUp) {
        pollfd done{lookup->readEnd.get(), POLLIN, 0};
        if (::poll(&done, 1, 0) == 1) break;
        return firmata::nameLookupTimedOut(choice, timing.resolveWait);
      }
    }
    const std::lock_guard lock(lookup->mutex);
    result = std::move(lookup->result);
  }
  if (result.error != 0) return firmata::nameNotResolved(choice, result.error);
  if (result.addresses.empty()) return firmata::nameNotResolved(choice, EAI_NONAME);
  return std::move(result.addresses);
}

void setOptions(int fd, const NetworkTiming& timing) {
  const int on = 1;
  // A port message goes out at once, not held back to be joined with the next.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const int idle = static_cast<int>(timing.keepIdle.count());
  const int interval = static_cast<int>(timing.keepInterval.count());
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  // With the user timeout set, it alone decides when unanswered probes or data end the connection.
  const unsigned userTimeout = static_cast<unsigned>(timing.userTimeout.count());
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

std::string connectFailure(const FirmataChoice& choice, int error) {
  switch (error) {
    case ECONNREFUSED:
      return firmata::connectionRefused(choice);
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return firmata::hostUnreachable(choice, error);
    case ETIMEDOUT:
      return firmata::connectTimedOut(choice, milliseconds(0));
    default:
      return firmata::connectFailed(choice, error);
  }
}

// Connects to `address` by `deadline`: the socket, or the errno (ETIMEDOUT at the deadline).
std::variant<platform::UniqueFd, int> connectTo(const NetworkAddress& address, platform::Wait& wait,
                                                nanoseconds deadline, const NetworkTiming& timing) {
  platform::UniqueFd socket(
      ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket) return errno;
  setOptions(socket.get(), timing);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.address), address.size) == 0) {
    return socket;
  }
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  // The one wait sleeps on readable descriptors; an epoll set that watches the socket for
  // room is readable once the connection is made or has failed.
  const platform::UniqueFd watch(::epoll_create1(EPOLL_CLOEXEC));
  if (!watch) return errno;
  epoll_event event{};
  event.events = EPOLLOUT;
  if (::epoll_ctl(watch.get(), EPOLL_CTL_ADD, socket.get(), &event) != 0) return errno;
  for (;;) {
    pollfd done{socket.get(), POLLOUT, 0};
    if (::poll(&done, 1, 0) == 1) break;
    if (wait.clock().monotonic() >= deadline) return ETIMEDOUT;
    sleepFor(wait, watch.get(), deadline);
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  if (error != 0) return error;
  return socket;
}

}  // namespace

Resolution systemResolver(const std::string& host, std::uint16_t port) { return lookUp(host, port, 0); }

NetworkLink::NetworkLink(platform::UniqueFd socket, bool telnet)
    : socket_(std::move(socket)), telnet_(telnet ? std::make_unique<telnet::Codec>() : nullptr) {}

NetworkLink::Opened NetworkLink::open(const FirmataChoice& choice, platform::Wait& wait, const NetworkTiming& timing,
                                      const Resolver& resolver) {
  auto resolved = resolve(choice, wait, timing, resolver);
  if (auto* message = std::get_if<std::string>(&resolved)) return std::move(*message);
  const nanoseconds giveUp = wait.clock().monotonic() + nanoseconds(timing.connectWait);
  int failure = 0;
  platform::UniqueFd socket;
  // Each address in the order the resolver gives them (as it sorts them for this host), each
  // with what is left of the bound.
  for (const NetworkAddress& address : std::get<std::vector<NetworkAddress>>(resolved)) {
    auto connected = connectTo(address, wait, giveUp, timing);
    if (auto* made = std::get_if<platform::UniqueFd>(&connected)) {
      socket = std::move(*made);
      break;
    }
    failure = std::get<int>(connected);
    if (failure == ETIMEDOUT) return firmata::connectTimedOut(choice, timing.connectWait);
  }
  if (!socket) return connectFailure(choice, failure);

  std::unique_ptr<NetworkLink> link(new NetworkLink(std::move(socket), choice.transport == FirmataTransport::RFC2217));
  if (!link->telnet_) return link;
  // The line is set before a byte of Firmata goes: what the board sent before is dropped, as
  // the serial line's open drops what came before it.
  const std::vector<std::uint8_t> greeting = link->telnet_->greeting();
  if (const int error = link->send(greeting, timing.connectWait); error != 0) {
    return firmata::connectFailed(choice, error);
  }
  std::vector<std::uint8_t> before;
  while (!link->telnet_->confirmedBaudRate()) {
    if (link->telnet_->comPortRefused()) return firmata::noComPortControl(choice);
    before.clear();  // dropped as it comes: a server that floods before it sets the line holds nothing
    if (!link->receive(before)) {
      if (errno == 0 || link->lostBy(errno)) return firmata::wentAway(choice);
      return firmata::connectFailed(choice, errno);
    }
    if (link->telnet_->confirmedBaudRate() || link->telnet_->comPortRefused()) continue;
    if (wait.clock().monotonic() >= giveUp) return firmata::lineNotSet(choice, timing.connectWait);
    sleepFor(wait, link->fd(), giveUp);
  }
  // The server answers with the speed it set, which may not be the one asked for.
  if (const std::uint32_t baud = *link->telnet_->confirmedBaudRate(); baud != telnet::BAUD_RATE) {
    return firmata::lineAtOtherSpeed(choice, baud);
  }
  link->pending_.clear();
  return link;
}

NetworkLink::~NetworkLink() {
  std::uint8_t bytes[4096];
  for (std::size_t taken = 0; taken < MOST_TAKEN_AT_CLOSE;) {
    const ssize_t got = ::recv(socket_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (got <= 0) break;
    taken += static_cast<std::size_t>(got);
  }
}

bool NetworkLink::receive(std::vector<std::uint8_t>& data) {
  std::uint8_t bytes[4096];
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (got > 0) {
      if (!telnet_) {
        data.insert(data.end(), bytes, bytes + got);
        return true;
      }
      std::vector<std::uint8_t> replies;
      telnet_->take({bytes, static_cast<std::size_t>(got)}, data, replies);
      if (replies.empty()) return true;
      // Answers go out whole and before any later byte, else the server would read our next
      // bytes inside a cut command: what finds no room waits for the next send.
      unsent_.insert(unsent_.end(), replies.begin(), replies.end());
      const int error = send({}, milliseconds(0));
      if (error == 0 || (error == EAGAIN && unsent_.size() <= MOST_ANSWERS_HELD)) return true;
      errno = error == EAGAIN ? ETIMEDOUT : error;
      return false;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got == 0) errno = 0;
    return false;
  }
}

ssize_t NetworkLink::read(std::span<std::uint8_t> into) {
  // Telnet's commands alone may come: read on until data or nothing is there.
  while (pending_.empty()) {
    std::vector<std::uint8_t> data;
    if (!receive(data)) return -1;
    if (data.empty()) {
      pollfd more{socket_.get(), POLLIN, 0};
      if (::poll(&more, 1, 0) != 1) return 0;
      continue;
    }
    pending_ = std::move(data);
  }
  const std::size_t size = std::min(into.size(), pending_.size());
  std::copy_n(pending_.begin(), size, into.begin());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  return static_cast<ssize_t>(size);
}

int NetworkLink::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) {
  if (!telnet_) return send(bytes, bound);
  std::vector<std::uint8_t> encoded;
  telnet_->encode(bytes, encoded);
  return send(encoded, bound);
}

int NetworkLink::send(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  if (!unsent_.empty()) {
    std::span<const std::uint8_t> held(unsent_);
    const int error = put(held, end);
    unsent_.erase(unsent_.begin(), unsent_.end() - static_cast<std::ptrdiff_t>(held.size()));
    if (error != 0) return error;
  }
  return put(bytes, end);
}

int NetworkLink::put(std::span<const std::uint8_t>& bytes, std::chrono::steady_clock::time_point end) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const auto left = std::chrono::ceil<milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= milliseconds(0)) return EAGAIN;
    pollfd room{socket_.get(), POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(left.count()));
  }
  return 0;
}

bool NetworkLink::lostBy(int error) const {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace boards
