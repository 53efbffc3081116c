/*
 * Sorts a LEDBOARD_PORT value into a port name, a device path or a base address by its spelling
 * alone. The recogniser and the parser share the same form tests, so a value the one accepts can
 * fail in the other just for its range. The rest deals with near misses: printer nodes, USB
 * printer adapters, DOS names and typos.
 */
#include "boards/parport/parport_choice.h"

#include <cstdio>
#include <string_view>

#include "boards/board_row.h"
#include "runtime/printable_text.h"
#include "runtime/spelling.h"

namespace boards {
namespace {

constexpr unsigned long HIGHEST_BASE_ADDRESS = 0xFFFF;  // the x86 I/O space

constexpr std::string_view PORT_FORMS[] = {
    "a port name such as parport0",
    "a device path such as /dev/parport0",
    "a base address such as 0x378 (or 888 in decimal)",
};

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
  if (isDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isPortName(std::string_view text) {
  constexpr std::string_view PREFIX = "parport";
  if (!text.starts_with(PREFIX) || text.size() == PREFIX.size()) return false;
  for (const char c : text.substr(PREFIX.size())) {
    if (!isDecimalDigit(c)) return false;
  }
  return true;
}

// Reads digits in `radix`; stops counting past the highest base address so nothing overflows.
bool readNumber(std::string_view digits, unsigned long radix, unsigned long& number) {
  // Without this a bare "0x" would pass as the number 0.
  if (digits.empty()) return false;
  number = 0;
  for (const char c : digits) {
    const int digit = radix == 16 ? hexDigitValue(c) : (isDecimalDigit(c) ? c - '0' : -1);
    if (digit < 0) return false;
    // Once past 0xFFFF the number stays put, still too high for the parser's range test, while the
    // later characters are still checked: 99999999 stops at 99999.
    if (number <= HIGHEST_BASE_ADDRESS) number = number * radix + static_cast<unsigned long>(digit);
  }
  return true;
}

std::string quoted(std::string_view text) { return "LEDBOARD_PORT=\"" + runtime::shownValue(text) + "\""; }

// The size test refuses a bare "/dev/", which is five characters long.
bool isDevicePath(std::string_view text) { return text.starts_with("/dev/") && text.size() > 5; }

bool isHex(std::string_view text) { return text.starts_with("0x") || text.starts_with("0X"); }

// Without 0x the digits are decimal: "378" is 378 (0x17a), not 0x378.
bool readBaseAddress(std::string_view text, unsigned long& number) {
  return readNumber(isHex(text) ? text.substr(2) : text, isHex(text) ? 16 : 10, number);
}

// The printer driver's node of a port, lpN: its number, else empty.
std::string_view printerNumber(std::string_view value) {
  const std::string_view name = value.starts_with("/dev/") ? value.substr(5) : value;
  if (!name.starts_with("lp") || name.size() == 2) return {};
  for (const char c : name.substr(2)) {
    if (!isDecimalDigit(c)) return {};
  }
  return name.substr(2);
}

}  // namespace

std::string baseAddressText(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

// The range is left to the parser, so that 0 or 70000 counts as this form and gets the message
// about base addresses.
bool isParportValue(std::string_view value) {
  unsigned long number = 0;
  return isPortName(value) || isDevicePath(value) || readBaseAddress(value, number);
}

std::variant<ParportChoice, std::string> parseParportChoice(std::string_view text) {
  if (isPortName(text)) return ParportChoice{ParportChoice::Kind::NAME, std::string(text), 0};
  if (isDevicePath(text)) return ParportChoice{ParportChoice::Kind::DEVICE_PATH, std::string(text), 0};
  unsigned long number = 0;
  if (!readBaseAddress(text, number)) {
    return quoted(text) + " names no parallel port: use " + std::string(PORT_FORMS[0]) + ", " +
           std::string(PORT_FORMS[1]) + ", or " + std::string(PORT_FORMS[2]);
  }
  if (number == 0 || number > HIGHEST_BASE_ADDRESS) {
    return quoted(text) + " is no base address: a base address lies between 0x1 and 0xffff";
  }
  return ParportChoice{ParportChoice::Kind::BASE_ADDRESS, std::string(text), number};
}

std::optional<std::string> parportFormHint(const UserValue& given) {
  // A node of /dev/lp0 or lp0 gives "0" and so parport0; "lp" or /dev/usb/lp0 gives no hint.
  const std::string_view number = printerNumber(given.node);
  if (number.empty()) return std::nullopt;
  const std::string port = "parport" + std::string(number);
  return std::string(given.quoted) + " is the printer driver's device, not the port: write " + given.written(port) +
         " (or /dev/" + port + "), the port as ppdev offers it";
}

bool isUsbPrinterNode(std::string_view realPath, bool characterDevice, unsigned major, unsigned minor) {
  constexpr unsigned USB_MAJOR = 180;
  constexpr unsigned USB_PRINTER_MINORS = 16;
  if (!characterDevice || major != USB_MAJOR) return false;
  if (minor < USB_PRINTER_MINORS) return true;
  // With dynamic USB minors the number says nothing: the kernel's name for the node does.
  constexpr std::string_view NAME = "/dev/usb/lp";
  return realPath.starts_with(NAME) && realPath.size() > NAME.size() &&
         realPath.substr(NAME.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> parportNearest(std::string_view value) {
  // DOS counts its ports from 1 and the kernel from 0, so the number drops by one; a result of 0
  // goes on to the typo test.
  if (const unsigned lpt = dosPortNumber(value, "lpt")) return "parport" + std::to_string(lpt - 1);
  // "parprt1", "Parport0", "parport": the port of the number written, else the first.
  const std::size_t digits = value.find_last_not_of("0123456789") + 1;
  // `digits` is where the trailing digits start: 6 in "parprt1", which gives parport1. In a value
  // of digits alone npos + 1 wraps to 0; in one that ends in no digit it equals the size, and port
  // 0 is tried.
  const std::string port = "parport" + std::string(digits < value.size() ? value.substr(digits) : "0");
  if (runtime::isTypoOf(value, port)) return port;
  return std::nullopt;
}

}  // namespace boards
