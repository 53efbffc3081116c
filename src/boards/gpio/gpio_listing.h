// What --list-ports shows of the GPIO chips: each chip node in /dev, looked at before it is
// opened, read through gpio_chip.h, and a line for each.
#pragma once

#include <string>
#include <vector>

#include "boards/board_row.h"
#include "boards/dev_scan.h"
#include "boards/node_group.h"

namespace boards {

struct ListedGpioChip {
  std::string name;  // gpiochip0
  std::string path;  // /dev/gpiochip0
  int openError = 0;  // errno of the open; 0 when it opened and the rest below was read
  std::string label;
  unsigned lines = 0;
  bool piHeader = false;  // its lines carry the Raspberry Pi header's names: `gpio` finds it
  NodeAccess access;      // when openError is EACCES or EPERM
  // Told before any open, which then is not tried: errno of looking at the node (a dangling
  // link, a loop of links), or a node that is no GPIO chip's (a serial device behind the name).
  int lookError = 0;
  bool notAChip = false;
};

// Every node with a chip's name, in the order of their numbers; only those sysfs names GPIO
// chips are opened, each for its description and closed again.
std::vector<ListedGpioChip> surveyGpioChips(const SurveyRoots& roots);

// A line for each chip: `gpio` for the Raspberry Pi header's, else the chip's own form.
std::vector<ListedBoard> gpioChipLines(const std::vector<ListedGpioChip>& chips, const std::string& manual);

// The row's survey: the two above.
std::vector<ListedBoard> listGpioChips(const SurveyRoots& roots, const std::string& manual);

}  // namespace boards
