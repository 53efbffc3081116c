// What a LEDBOARD_PORT value of the form firmata:DEVICE[:P0,...,P7:PS] asks for, DEVICE being a
// serial device's path or a network address: socket://HOST:PORT or rfc2217://HOST:PORT.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace boards {

struct UserValue;  // boards/board_row.h

// How the Arduino is reached: a serial device; a TCP connection that carries Firmata as it is (a
// board on WiFi or Ethernet, ser2net's raw mode); a serial line behind a telnet server that takes
// the line's settings as RFC 2217 says (ser2net's telnet mode).
enum class FirmataTransport { SERIAL, SOCKET, RFC2217 };

struct FirmataChoice {
  std::string text;    // the whole value as the user wrote it, for messages
  // The serial device's path, such as /dev/ttyACM0; on the network the address as written,
  // its scheme in small letters (socket://192.168.4.1:3030), which the messages name.
  std::string device;
  FirmataTransport transport = FirmataTransport::SERIAL;
  std::string host;        // on the network: a name, or an IPv4 or IPv6 address (no brackets)
  std::uint16_t port = 0;  // on the network: the TCP port, 1 to 65535
  std::array<std::uint8_t, 8> dataPins{2, 3, 4, 5, 6, 7, 8, 9};  // Arduino pins of D0-D7
  std::uint8_t switchPin = 10;                                  // Arduino pin of S2
  friend bool operator==(const FirmataChoice&, const FirmataChoice&) = default;
};

// Whether the value is meant for the Firmata board: "firmata" or "firmata:" and more.
bool isFirmataValue(std::string_view text);

// Reads a Firmata value strictly. A device path may hold colons: the pins are the last two
// fields only when they hold commas. A network address's scheme is taken in any case, its host
// is a name, an IPv4 address or an IPv6 address in brackets, and its port is required. Gives the
// choice, or a one-line message quoting the value.
std::variant<FirmataChoice, std::string> parseFirmataChoice(std::string_view text);

// A serial device or a network address given without firmata: (a serial device would be looked
// for as a parallel port): the value meant, device and pins as written.
std::optional<std::string> firmataFormHint(const UserValue& given);

// A DOS serial port's name (COM1 is /dev/ttyS0) or a typo in the keyword: the value meant.
std::optional<std::string> firmataNearest(std::string_view value);

}  // namespace boards
