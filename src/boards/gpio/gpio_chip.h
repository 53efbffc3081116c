// The GPIO chips as the kernel shows them: their device nodes, opening one, and what it says of
// itself and of its lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boards/dev_scan.h"
#include "boards/gpio/gpio_choice.h"
#include "boards/gpio/gpio_messages.h"
#include "boards/gpio/gpio_resolution.h"
#include "platform/unique_fd.h"

namespace boards {

// An open chip and what the kernel says of it.
struct GpioChip {
  platform::UniqueFd fd;
  GpioChipFacts facts;
};

// What the node at `path` is, told without opening it: a serial device behind a chip's name
// must never be opened (that resets an Arduino, and may block).
struct GpioNodeLook {
  int error = 0;      // errno of looking at it (a dangling link, a loop of links); 0 when looked at
  bool chip = false;  // a character device that sysfs names a GPIO chip by its device number
};
GpioNodeLook lookAtGpioNode(const std::string& path, const std::string& sys = "/sys");

// The chip nodes in the device folder that are GPIO chips (lookAtGpioNode), in the order of their numbers.
std::vector<std::string> gpioChipPaths(const SurveyRoots& roots = {});

// Opens the chip at `path` and reads its info. Gives the chip, or the errno of the open or of the
// info call (ENOTTY when it opens but is no GPIO chip).
std::variant<GpioChip, int> openGpioChip(const std::string& path);

// Every line's name, by offset; none when the kernel lacks the v2 interface. A line the kernel
// will not describe has an empty name.
std::optional<std::vector<std::string>> gpioLineNames(const GpioChip& chip);

// Who holds line `offset`: none when it is free or cannot be asked; an empty name when the
// kernel does not say.
std::optional<std::string> gpioLineHolder(const GpioChip& chip, std::uint32_t offset);

// True for an errno that says the kernel or driver does not offer what was asked.
bool isNotOfferedByGpio(int error);

// The chips `choice` may come to, open, and their views for resolveGpioLines (chips[i] is
// views.chips[i]).
struct GpioChipsFound {
  std::vector<GpioChip> chips;
  GpioChipViews views;
};
GpioChipsFound lookAtGpioChips(const GpioChoice& choice);

}  // namespace boards
