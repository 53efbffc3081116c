// The one-line messages of a GPIO board that cannot start, as pure functions of what was found.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace boards {

// A chip as the kernel describes it.
struct GpioChipFacts {
  std::string name;   // the kernel's name, such as gpiochip0
  std::string label;  // such as pinctrl-bcm2711; may be empty
  std::string path;   // its device node, such as /dev/gpiochip0
  unsigned lines = 0;
};

// Each way the lines cannot be had, with what its message names. `value` is LEDBOARD_PORT as
// written; `chips` every chip found, for the lists; a line is as given or as the kernel names
// it, with its role (D0 to D7 or S2).
namespace gpio {

struct NoChip {  // no GPIO chip at all
  std::string value;
};
struct NoSuchChip {  // the chip named is not among `chips` (none at all: as NoChip)
  std::string value;
  std::string name;  // as given
  std::vector<GpioChipFacts> chips;
};
struct NotAChip {  // `path` exists but is no GPIO chip
  std::string value;
  std::string path;
  std::vector<GpioChipFacts> chips;
};
struct NoSuchName {  // no chip has a line named `line`, or not `chip`, when it is named
  std::string value;
  std::string line;
  std::string role;
  GpioChipFacts chip;  // empty name: no chip named, and `chips` are listed
  std::vector<GpioChipFacts> chips;
};
struct SeveralChips {  // each name is on some chip, but no chip has them all
  std::vector<std::pair<std::string, std::string>> found;  // each line and the first chip with it
};
struct NoSuchOffset {  // `chip` has no line `line`
  std::string value;
  GpioChipFacts chip;
  std::string line;
  std::string role;
};
struct SameLineTwice {  // `line` and `otherLine` are the same line of `chip`
  std::string value;
  GpioChipFacts chip;
  std::string line;
  std::string role;
  std::string otherLine;  // the one given second
  std::string otherRole;
};
struct LineBusy {  // `line` is held by `consumer` (empty: the kernel does not say)
  GpioChipFacts chip;
  std::string line;
  unsigned offset = 0;
  std::string role;
  std::string consumer;
};
struct NoPermission {  // `path` cannot be opened by this user
  std::string chipName;
  std::string path;
  std::string group;         // the device's group, by name
  bool groupMayUse = false;  // its members may read and write it, and the group is not root's
};
struct NoV2 {  // the kernel answers only the first GPIO interface
  std::string chipName;
  std::string kernel;  // the running kernel's release; empty when unknown
};
struct CannotOpen {  // opening `path` failed with the errno `error`
  std::string chipName;
  std::string path;
  int error = 0;
};
struct CannotRequest {  // requesting the lines of `chip` failed with the errno `error`
  GpioChipFacts chip;
  int error = 0;
};

}  // namespace gpio

using GpioFailure =
    std::variant<gpio::NoChip, gpio::NoSuchChip, gpio::NotAChip, gpio::NoSuchName, gpio::SeveralChips,
                 gpio::NoSuchOffset, gpio::SameLineTwice, gpio::LineBusy, gpio::NoPermission, gpio::NoV2,
                 gpio::CannotOpen, gpio::CannotRequest>;

// The message for `failure`: one line, naming the chip or line and what to do.
std::string gpioMessage(const GpioFailure& failure);

// "gpiochip0 [pinctrl-bcm2711]", or the name alone for a chip without a label.
std::string chipTitle(const GpioChipFacts& chip);

}  // namespace boards
