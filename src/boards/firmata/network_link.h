// The Firmata board's way to an Arduino over the network: a TCP connection that carries Firmata
// as it is (socket://), or a serial line behind a telnet server speaking RFC 2217 (rfc2217://),
// whose line this side sets to 57600 baud, 8N1. Only a client: nothing here listens.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "boards/firmata/firmata_choice.h"
#include "boards/firmata/firmata_link.h"
#include "platform/unique_fd.h"
#include "platform/wait.h"

namespace boards {

namespace telnet {
class Codec;
}

// The bounds of reaching the board and of noticing that it is gone; tests shorten them. A
// board on the network answers within milliseconds; a WiFi link may pause for a second or two.
struct NetworkTiming {
  std::chrono::milliseconds resolveWait{5000};  // for a name's addresses
  std::chrono::milliseconds connectWait{5000};  // for the connection, the line's settings included
  // A quiet connection is probed after keepIdle, then every keepInterval (whole seconds); a
  // connection whose probes or data go unanswered for userTimeout is gone.
  std::chrono::seconds keepIdle{2};
  std::chrono::seconds keepInterval{1};
  std::chrono::milliseconds userTimeout{5000};
};

// One address a name gave.
struct NetworkAddress {
  sockaddr_storage address{};
  socklen_t size = 0;
};

// A name's addresses, or the getaddrinfo error (EAI_...) why there are none.
struct Resolution {
  int error = 0;
  std::vector<NetworkAddress> addresses;
};

// Looks `host` up for TCP port `port`; may block. The system's is getaddrinfo; tests give their own.
using Resolver = std::function<Resolution(const std::string& host, std::uint16_t port)>;
Resolution systemResolver(const std::string& host, std::uint16_t port);

class NetworkLink final : public FirmataLink {
 public:
  using Opened = std::variant<std::unique_ptr<NetworkLink>, std::string>;

  // Looks the host up (an address at once; a name in a thread of its own, waited for in `wait`
  // at most timing.resolveWait), connects without blocking to each address in turn within
  // timing.connectWait, and on an RFC 2217 server waits, within the same bound, until it has set
  // the line. TCP_NODELAY, keepalive and the user timeout are on. Gives the link, or a one-line
  // message naming the address and the cause.
  static Opened open(const FirmataChoice& choice, platform::Wait& wait, const NetworkTiming& timing,
                     const Resolver& resolver = systemResolver);

  // Closes the connection, after taking what the peer still sent so that the close ends it
  // with the usual FIN rather than a reset.
  ~NetworkLink() override;
  NetworkLink(const NetworkLink&) = delete;
  NetworkLink& operator=(const NetworkLink&) = delete;

  int fd() const override { return socket_.get(); }
  ssize_t read(std::span<std::uint8_t> into) override;
  int write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) override;
  bool lostBy(int error) const override;

 private:
  NetworkLink(platform::UniqueFd socket, bool telnet);
  // Sends the telnet answers still held and then raw bytes, waiting at most `bound` for room; 0
  // or an errno.
  int send(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound);
  // Sends what it can of `bytes` until `end`, leaving in it what is not sent; 0 or an errno.
  int put(std::span<const std::uint8_t>& bytes, std::chrono::steady_clock::time_point end);
  // Reads raw bytes and takes them through the telnet framing, if any: data bytes into `data`.
  // False when the connection ended or failed (errno says why, 0 for the end).
  bool receive(std::vector<std::uint8_t>& data);

  platform::UniqueFd socket_;
  std::unique_ptr<telnet::Codec> telnet_;  // for an RFC 2217 server; null on a raw connection
  std::vector<std::uint8_t> pending_;      // data taken from the socket and not yet read
  std::vector<std::uint8_t> unsent_;       // telnet answers the socket had no room for yet
};

}  // namespace boards
