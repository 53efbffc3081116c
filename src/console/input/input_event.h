// What the terminal's input decodes to: a PC key pair or a mouse report.
#pragma once

#include <variant>

#include "console/input/key_decoder.h"

namespace console {

// A mouse report in the X10-compatible form (CSI ? 1000 h); SGR reports decode the same way.
struct MouseEvent {
  int button;    // 1 left, 2 middle, 3 right, 4 and 5 the wheel; 0 on an X10 release, which names none
  bool pressed;  // false: released
  int row;       // 1-based, 1 at the top
  int column;    // 1-based, 1 at the left

  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

using InputEvent = std::variant<KeyPair, MouseEvent>;

}  // namespace console
