// The telnet framing of a serial line behind RFC 2217, with no I/O: the data bytes out of what
// the server sends, its option requests answered, and the line's settings asked for once the
// server takes them. Bytes may arrive in any split; a subnegotiation longer than any this side
// reads is skipped to its end, so no buffer grows with what the server sends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace boards::telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t BINARY = 0;
inline constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;
inline constexpr std::uint8_t COM_PORT = 44;  // RFC 2217
inline constexpr std::uint8_t CR = 13;

// The line's settings this side asks for: 57600 baud, 8 data bits, no parity, one stop bit, no
// flow control.
inline constexpr std::uint32_t BAUD_RATE = 57600;

class Codec {
 public:
  // What this side says first: it will control the com port, and sends and takes binary data.
  std::vector<std::uint8_t> greeting();

  // Takes bytes from the server: appends the data among them to `data` and what this side
  // answers to `replies` (negotiation, and the line's settings once the server agrees).
  void take(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& replies);

  // `data` as it goes to the server: IAC doubled, and CR followed by NUL while binary is off.
  void encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) const;

  // The baud rate the server said it set, once it did.
  std::optional<std::uint32_t> confirmedBaudRate() const { return confirmedBaud_; }
  // The server will not let this side control its com port: it is no RFC 2217 server.
  bool comPortRefused() const { return comPortRefused_; }

 private:
  enum class State { DATA, AFTER_CR, COMMAND, OPTION, SUBNEGOTIATION, SUBNEGOTIATION_COMMAND };
  static constexpr std::size_t LONGEST_SUBNEGOTIATION = 16;  // RFC 2217's answers are at most 6

  void negotiate(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>& replies);
  void finishSubnegotiation();
  void sendSettings(std::vector<std::uint8_t>& replies);
  static bool weSupport(std::uint8_t option);
  static bool theySupport(std::uint8_t option);

  State state_ = State::DATA;
  std::uint8_t command_ = 0;
  std::vector<std::uint8_t> subnegotiation_;
  bool subnegotiationTooLong_ = false;
  // Per option: enabled on this side (we send it) and on the server's; whether this side asked.
  std::array<bool, 256> ours_{};
  std::array<bool, 256> theirs_{};
  std::array<bool, 256> askedOurs_{};
  std::array<bool, 256> askedTheirs_{};
  bool settingsSent_ = false;
  bool comPortRefused_ = false;
  std::optional<std::uint32_t> confirmedBaud_;
};

}  // namespace boards::telnet
