// Which board LEDBOARD_PORT asks for: the virtual board or one parallel port.
#pragma once

#include <string>
#include <variant>

namespace machine {

struct PortChoice {
  enum class Kind {
    VIRTUAL_BOARD,  // unset, empty or "virtual"
    NAME,           // "parportN", a name as libieee1284 lists the port
    DEVICE_PATH,    // a path under /dev, such as /dev/parport0 or /dev/parports/0
    BASE_ADDRESS,   // the port whose registers start at baseAddress, such as 0x378
  };
  Kind kind = Kind::VIRTUAL_BOARD;
  std::string text = "virtual";   // the value as the user wrote it, for messages
  unsigned long baseAddress = 0;  // BASE_ADDRESS only: 0x1 to 0xffff
  friend bool operator==(const PortChoice&, const PortChoice&) = default;
};

// Reads a LEDBOARD_PORT value (nullptr when the variable is unset). A base address is
// hexadecimal with 0x, or decimal without (888 is 0x378). Gives the choice, or a one-line
// message that quotes the value and names the accepted forms.
std::variant<PortChoice, std::string> parsePortChoice(const char* value);

}  // namespace machine
