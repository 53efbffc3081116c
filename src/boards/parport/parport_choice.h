// Which parallel port a LEDBOARD_PORT value asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace boards {

struct UserValue;  // boards/board_row.h

struct ParportChoice {
  enum class Kind {
    NAME,          // "parportN", a name as libieee1284 lists the port
    DEVICE_PATH,   // a path under /dev, such as /dev/parport0 or /dev/parports/0
    BASE_ADDRESS,  // the port whose registers start at baseAddress, such as 0x378
  };
  Kind kind = Kind::NAME;
  std::string text;               // the value as the user wrote it, for messages
  unsigned long baseAddress = 0;  // BASE_ADDRESS only: 0x1 to 0xffff
  friend bool operator==(const ParportChoice&, const ParportChoice&) = default;
};

// Whether the value has the form of a port name, a device path or a number.
bool isParportValue(std::string_view value);

// A base address as the messages and the listing write it: 0x378.
std::string baseAddressText(unsigned long address);

// Reads a value that isParportValue accepts. A base address is hexadecimal with 0x, or decimal
// without (888 is 0x378). Gives the choice, or a one-line message that quotes the value and
// names what is wrong.
std::variant<ParportChoice, std::string> parseParportChoice(std::string_view value);

// The printer driver's node of a port (/dev/lp0, lp0), which ppdev's programs cannot use: the
// port's own name and node instead.
std::optional<std::string> parportFormHint(const UserValue& given);

// Whether a device node, by its real path (links followed) and its device number, is a USB
// printer adapter's: the usblp driver's, character major 180 with minors 0-15, or with another
// minor under its own name /dev/usb/lpN (dynamic minors).
// `characterDevice` is false for a node that is none, or could not be looked at.
bool isUsbPrinterNode(std::string_view realPath, bool characterDevice, unsigned major, unsigned minor);

// A DOS port's name (LPT1 is parport0) or a typo in a port name ("parprt1", "parport"): the
// port meant.
std::optional<std::string> parportNearest(std::string_view value);

}  // namespace boards
