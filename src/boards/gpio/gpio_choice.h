// Which GPIO chip and lines a LEDBOARD_PORT value of the gpio form asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace boards {

struct UserValue;  // boards/board_row.h

inline constexpr std::size_t GPIO_DATA_LINES = 8;                  // D0-D7
inline constexpr std::size_t GPIO_SWITCH_LINE = GPIO_DATA_LINES;   // S2 comes last
inline constexpr std::size_t GPIO_BOARD_LINES = GPIO_DATA_LINES + 1;

// One line as the value names it: by its offset on the chip or by its name.
struct GpioLineRef {
  std::optional<std::uint32_t> offset;  // set for an offset
  std::string name;                     // set for a name
  friend bool operator==(const GpioLineRef&, const GpioLineRef&) = default;
};

struct GpioChoice {
  std::string text;  // the value as the user wrote it, for messages
  std::string chip;  // "gpiochipN", a device path or a chip label; empty: whichever chip has
                     // every line by name (the Raspberry Pi header)
  std::array<GpioLineRef, GPIO_BOARD_LINES> lines;  // D0 first, S2 last
  friend bool operator==(const GpioChoice&, const GpioChoice&) = default;
};

// The role of line `index` on the board: "D0" to "D7", or "S2".
std::string gpioRole(std::size_t index);

// The start of a chip's kernel name.
inline constexpr std::string_view GPIO_CHIP_PREFIX = "gpiochip";

// True for a chip's kernel name: "gpiochip" and its number.
bool isGpioChipName(std::string_view text);

// True for a path that names a chip by its kernel name, under /dev or on its own.
bool isGpioChipPath(std::string_view path);

// The device node of the chip that `choice` names by its kernel name or its path; none for a
// label or for no chip named.
std::optional<std::string> namedChipPath(const GpioChoice& choice);

// True for the values that ask for GPIO lines: "gpio" and "gpio:...".
bool asksForGpio(std::string_view value);

// Reads a gpio value: "gpio" for the Raspberry Pi header's lines (GPIO17, GPIO27, GPIO22,
// GPIO23, GPIO24, GPIO25, GPIO5, GPIO6, and GPIO26 for S2), or gpio:CHIP:L0,...,L7:LS. Gives
// the choice, or a one-line message that quotes the value and says what is wrong.
std::variant<GpioChoice, std::string> parseGpioChoice(std::string_view value);

// A GPIO chip given without gpio: (which would be looked for as a parallel port, or read as
// nothing): the value meant, with the chip's lines when they were written.
std::optional<std::string> gpioFormHint(const UserValue& given);

// Whether `names` (a chip's line names) hold every line that `gpio` takes on the Raspberry Pi
// header: the chip is then the header's.
bool hasPiHeaderLines(const std::vector<std::string>& names);

// The 40-pin header's pin of a line of the header's chip by its name ("GPIO17": 11); none for
// a name that is no header line's.
std::optional<int> piHeaderPin(std::string_view lineName);

// A typo in the keyword ("gpoi"): gpio.
std::optional<std::string> gpioNearest(std::string_view value);

}  // namespace boards
