// What a LEDBOARD_PORT value of the form firmata:DEVICE[:P0,...,P7:PS] asks for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace machine {

struct GivenValue;  // boards/board_row.h

struct FirmataChoice {
  std::string text;    // the whole value as the user wrote it, for messages
  std::string device;  // the serial device's path, such as /dev/ttyACM0
  std::array<std::uint8_t, 8> dataPins{2, 3, 4, 5, 6, 7, 8, 9};  // Arduino pins of D0-D7
  std::uint8_t switchPin = 10;                                  // Arduino pin of S2
  friend bool operator==(const FirmataChoice&, const FirmataChoice&) = default;
};

// Whether the value is meant for the Firmata board: "firmata" or "firmata:" and more.
bool isFirmataValue(std::string_view text);

// Reads a Firmata value strictly. A device path may hold colons: the pins are the last two
// fields only when they hold commas. Gives the choice, or a one-line message quoting the value.
std::variant<FirmataChoice, std::string> parseFirmataChoice(std::string_view text);

// A serial device given without firmata: (which would be looked for as a parallel port): the
// value meant, device and pins as written.
std::optional<std::string> firmataRightForm(const GivenValue& given);

// A DOS serial port's name (COM1 is /dev/ttyS0) or a slip in the keyword: the value meant.
std::optional<std::string> firmataNearest(std::string_view value);

}  // namespace machine
