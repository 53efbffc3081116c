// The wiring check's walk: each data line alone, all of them, none, then the digits 0 to 9 as
// the modes write them; and what each step should light on the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/board_lines.h"

namespace check {

struct WalkStep {
  std::uint8_t value;  // written to the data lines
  std::string label;   // "D3", "all lines", "no line", "digit 7"
  int line = -1;       // the line that the step lights alone, 0 to 7; -1 for none
};

// The twenty steps in their order.
std::span<const WalkStep> walkSteps();

// The step that lights line `line` (0 to 7) alone.
inline constexpr std::size_t lineStep(std::size_t line) { return line; }

// The value in binary, D7 first: "00001000".
std::string binaryText(std::uint8_t value);
// The value in hexadecimal: "0x08".
std::string hexText(std::uint8_t value);

// The segments of the digit that the board's decoder shows for `value`, "a b c d e f g" for 8;
// empty for a blank digit.
std::string segmentNames(std::uint8_t value);

// What the board should show for a step, in parts.
struct StepLights {
  std::string where;  // for a step of one line, where it is wired: "D3: DB-25 pin 5"; else empty
  std::string leds;   // "LED D3 lit, the others dark", "LEDs D0 D1 D2 lit, the others dark"
  std::string digit;  // "the digit shows 8 (segments a b c d e f g)", "the digit blank (15 on D0-D3)"
};
StepLights whatLights(const WalkStep& step, const platform::BoardLines& lines);
// The parts in one line: "D3: DB-25 pin 5; LED D3 lit, the others dark; the digit shows 8 (...)".
std::string lightsText(const StepLights& lights);

}  // namespace check
