// The one-line messages of a GPIO board that cannot start, as pure functions of what was found.
#pragma once

#include <string>
#include <vector>

namespace machine {

// A chip as the kernel describes it.
struct GpioChipFacts {
  std::string name;   // the kernel's name, such as gpiochip0
  std::string label;  // such as pinctrl-bcm2711; may be empty
  std::string path;   // its device node, such as /dev/gpiochip0
  unsigned lines = 0;
};

enum class GpioProblem {
  NO_CHIP,          // no GPIO chip at all
  NO_SUCH_CHIP,     // the chip named is not among `chips`
  NOT_A_CHIP,       // `path` exists but is no GPIO chip
  NO_SUCH_NAME,     // no chip (or not `chip`, when one is named) has a line named `line`
  SEVERAL_CHIPS,    // each name is on some chip, but no chip has them all; see `spread`
  NO_SUCH_OFFSET,   // `chip` has no line `line`
  SAME_LINE_TWICE,  // `line` and `otherLine` are the same line of `chip`
  LINE_BUSY,        // `line` is held by `consumer` (empty: it does not say)
  NO_PERMISSION,    // `path` cannot be opened by this user; see `group`
  NO_V2,            // the kernel answers only the first GPIO interface
  CANNOT_OPEN,      // opening `path` failed with `error`
  CANNOT_REQUEST,   // requesting the lines of `chip` failed with `error`
};

struct GpioFailure {
  GpioProblem problem = GpioProblem::NO_CHIP;
  std::string value;  // LEDBOARD_PORT as written
  std::vector<GpioChipFacts> chips;  // every chip found, for the lists
  GpioChipFacts chip;                // the chip concerned; for NO_SUCH_CHIP only its name as given
  std::string line;                  // the line concerned, as given or as the kernel names it
  std::string role;                  // its signal: D0 to D7 or S2
  unsigned offset = 0;               // LINE_BUSY: the line's offset on `chip`
  std::string otherLine;             // SAME_LINE_TWICE: the line given second, and its role
  std::string otherRole;
  std::string spread;                // SEVERAL_CHIPS: where each line was found, such as
                                     // "GPIO17 on gpiochip0, GPIO26 on gpiochip1"
  std::string consumer;              // LINE_BUSY
  std::string path;                  // NO_PERMISSION, NOT_A_CHIP, CANNOT_OPEN
  std::string group;                 // NO_PERMISSION: the device's group, by name
  bool groupMayUse = false;          // NO_PERMISSION: its members may read and write it, and
                                     // the group is not root's
  std::string kernel;                // NO_V2: the running kernel's release
  int error = 0;                     // CANNOT_OPEN, CANNOT_REQUEST: the errno
};

// The message for `failure`: one line, naming the chip or line and what to do.
std::string gpioMessage(const GpioFailure& failure);

// "gpiochip0 [pinctrl-bcm2711]", or the name alone for a chip without a label.
std::string chipTitle(const GpioChipFacts& chip);

}  // namespace machine
