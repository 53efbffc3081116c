/*
 * Turns a LEDBOARD_PORT value into a serial device path and nine Arduino pin numbers, or into a
 * message that quotes the value. parseFirmataChoice splits the value from its right end and hands
 * the pin fields to readPins, which reports the first fault it meets. The last two functions take
 * values that lack the firmata: form and suggest the one meant.
 */
#include "boards/firmata_choice.h"

#include <optional>

#include "boards/board_row.h"
#include "boards/firmata_protocol.h"
#include "boards/serial_device.h"
#include "machine/printable_text.h"
#include "machine/spelling.h"

namespace machine {
namespace {

constexpr std::string_view PREFIX = "firmata:";
constexpr std::string_view PIN_FORM =
    "name the pins as firmata:DEVICE:P0,P1,P2,P3,P4,P5,P6,P7:PS, the Arduino pins of D0 to D7 "
    "and then of S2, such as firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:10";

std::string quoted(std::string_view text) { return "LEDBOARD_PORT=\"" + shownValue(text) + "\""; }

// A field of the value in quotes, then `what` it is not.
std::string notA(std::string_view field, std::string_view what) {
  std::string text = "\"";
  text.append(shownValue(field));
  text += "\" is no ";
  text.append(what);
  return text;
}

// A pin number in decimal, 0 to 127 (0 and 1 are refused later, with their reason); nothing
// else, not even a sign or a space.
std::optional<std::uint8_t> pinNumber(std::string_view digits) {
  // Three digits at most keep the number below 1000, so the sum cannot overflow. Leading zeros
  // pass: 007 is pin 7.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  unsigned number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > firmata::HIGHEST_PIN) return std::nullopt;
  return static_cast<std::uint8_t>(number);
}

// Reads "P0,...,P7" and "PS" into `choice`; gives what is wrong, or an empty string.
std::string readPins(std::string_view list, std::string_view switchField, FirmataChoice& choice) {
  std::array<std::uint8_t, 9> pins{};
  std::size_t count = 0;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view field = list.substr(0, comma);
    const auto pin = pinNumber(field);
    if (!pin) return notA(field, "pin number (2 to 127)");
    // Checked before storing, since a ninth data pin would land in the slot kept for S2 and a
    // tenth beyond the array.
    if (count == 8) return "it names more than eight data pins; " + std::string(PIN_FORM);
    pins[count++] = *pin;
    // Must leave before remove_prefix: npos + 1 wraps to 0 and the same field would be read again.
    // A trailing comma leaves an empty field, which pinNumber refuses.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (count < 8) return "it names " + std::to_string(count) + " data pins, not eight; " + std::string(PIN_FORM);
  const auto switchPin = pinNumber(switchField);
  if (!switchPin) return notA(switchField, "pin number for S2 (2 to 127)");
  pins[8] = *switchPin;
  // S2 sits in slot 8, so the same loop compares it with the data pins: 2,3,4,5,6,7,8,9 with S2 on
  // 9 stops at i = 8, j = 7.
  for (std::size_t i = 0; i < pins.size(); ++i) {
    // Pins 0 and 1 carry the serial line to this computer on an Uno or a Nano.
    if (pins[i] < 2) {
      return "pin " + std::to_string(pins[i]) + " carries the Arduino's serial line; use pins 2 and up";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (pins[j] == pins[i]) return "pin " + std::to_string(pins[i]) + " is named twice";
    }
  }
  // Stored only after every check, so a refused list leaves the default pins in `choice`.
  for (std::size_t i = 0; i < 8; ++i) choice.dataPins[i] = pins[i];
  choice.switchPin = pins[8];
  return {};
}

}  // namespace

// The bare word counts too, so that parseFirmataChoice can answer it with the form to write.
bool isFirmataValue(std::string_view text) { return text == "firmata" || text.starts_with(PREFIX); }

std::variant<FirmataChoice, std::string> parseFirmataChoice(std::string_view text) {
  if (!text.starts_with(PREFIX) || text.size() == PREFIX.size()) {
    return quoted(text) + " names no serial device: write firmata:DEVICE, such as firmata:/dev/ttyACM0";
  }
  FirmataChoice choice;
  choice.text = std::string(text);
  std::string_view rest = text.substr(PREFIX.size());

  // For firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:10, `last` is 10, `list` is 2,3,4,5,6,7,8,9 and
  // `rest` ends up as /dev/ttyACM0.
  const std::size_t lastColon = rest.rfind(':');
  if (lastColon != std::string_view::npos) {
    const std::string_view last = rest.substr(lastColon + 1);
    const std::string_view before = rest.substr(0, lastColon);
    const std::size_t secondColon = before.rfind(':');
    const std::string_view list =
        secondColon == std::string_view::npos ? std::string_view() : before.substr(secondColon + 1);
    // Commas in the last field mean that the data pins were given with no field for S2 after them.
    if (last.find(',') != std::string_view::npos) {
      return quoted(text) + " names no pin for S2: " + std::string(PIN_FORM);
    }
    // Without a comma here the colons stay in the device path and the default pins hold. A comma
    // also proves that secondColon was found, so the cut below is valid.
    if (list.find(',') != std::string_view::npos) {
      if (const std::string wrong = readPins(list, last, choice); !wrong.empty()) {
        return quoted(text) + " names wrong pins: " + wrong;
      }
      rest = before.substr(0, secondColon);
    }
  }
  // An empty path falls through to the next check. The suggestion keeps any pins, as it repeats
  // all that follows the prefix.
  if (!rest.empty() && rest.find('/') == std::string_view::npos) {
    return quoted(text) + ": the serial device is a path: write firmata:/dev/" +
           shownValue(text.substr(PREFIX.size()));
  }
  if (!rest.starts_with('/') || rest.size() == 1) {
    return quoted(text) + ": the serial device is a path such as /dev/ttyACM0 or /dev/ttyUSB0";
  }
  choice.device = std::string(rest);
  return choice;
}

std::optional<std::string> firmataRightForm(const GivenValue& given) {
  if (!isSerialDevicePath(given.device())) return std::nullopt;
  const std::string device =
      given.value.starts_with("/") ? std::string(given.value) : "/dev/" + std::string(given.value);
  return std::string(given.quoted) + " is a serial device" + (given.onCommandLine ? "" : ", not a parallel port") +
         ": for an Arduino running StandardFirmata write " + given.written("firmata:" + device);
}

std::optional<std::string> firmataNearest(std::string_view value) {
  // A result of 0 means no such port, so the subtraction cannot wrap; COM3 gives /dev/ttyS2.
  if (const unsigned com = dosPortNumber(value, "com")) return "firmata:/dev/ttyS" + std::to_string(com - 1);
  if (isSlipFor(value, "firmata")) return "firmata:/dev/ttyACM0";
  return std::nullopt;
}

}  // namespace machine
