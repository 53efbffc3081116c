#include "boards/gpio/gpio_messages.h"

#include <cstring>

#include "runtime/printable_text.h"

namespace boards {
namespace {

constexpr const char* UDEV_RULE =
    "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", GROUP=\"gpio\", MODE=\"0660\"";
constexpr const char* CUSTOM_FORM = "LEDBOARD_PORT=gpio:CHIP:D0,D1,D2,D3,D4,D5,D6,D7:S2";

std::string chipList(const std::vector<GpioChipFacts>& chips) {
  std::string text;
  for (const GpioChipFacts& chip : chips) {
    if (!text.empty()) text += ", ";
    text += chipTitle(chip);
  }
  return text;
}

std::string setting(const std::string& value) { return "LEDBOARD_PORT=" + runtime::shownValue(value); }

std::string message(const gpio::NoChip& f) {
  return "no GPIO chip found (" + setting(f.value) +
         "): /dev has no gpiochip device; the GPIO board needs a Linux GPIO character device "
         "(a kernel with CONFIG_GPIO_CDEV and the chip's driver loaded), or unset LEDBOARD_PORT "
         "for the virtual board";
}

std::string message(const gpio::NoSuchChip& f) {
  if (f.chips.empty()) return message(gpio::NoChip{f.value});
  return "no GPIO chip " + runtime::shownValue(f.name) + " (" + setting(f.value) + "): the chips are " +
         chipList(f.chips) + "; name one by its name, its /dev path or its label";
}

std::string message(const gpio::NotAChip& f) {
  return runtime::shownValue(f.path) + " is no GPIO chip (" + setting(f.value) + ")" +
         (f.chips.empty() ? std::string() : "; the chips are " + chipList(f.chips));
}

std::string message(const gpio::NoSuchName& f) {
  if (!f.chip.name.empty()) {
    return chipTitle(f.chip) + " has no line named " + runtime::shownValue(f.line) + " (" + f.role + ", " +
           setting(f.value) + "); give the line's offset or its name as the chip lists it (gpioinfo " + f.chip.name +
           " shows them)";
  }
  return "no GPIO chip has a line named " + runtime::shownValue(f.line) + " (" + f.role + ") (" + setting(f.value) +
         "; the chips are " + chipList(f.chips) +
         "); on a board other than a Raspberry Pi, name the chip and lines with " + CUSTOM_FORM;
}

std::string message(const gpio::SeveralChips& f) {
  std::string spread;
  for (const auto& [line, chip] : f.found) spread += (spread.empty() ? "" : ", ") + line + " on " + chip;
  return "no GPIO chip has all nine lines (" + spread + "); ledboard needs them on one chip: "
         "name it and its lines with " + CUSTOM_FORM;
}

std::string message(const gpio::NoSuchOffset& f) {
  return chipTitle(f.chip) + " has no line " + runtime::shownValue(f.line) + " (" + f.role + ", " + setting(f.value) +
         "): its lines are 0 to " + std::to_string(f.chip.lines == 0 ? 0 : f.chip.lines - 1);
}

std::string message(const gpio::SameLineTwice& f) {
  return "line " + runtime::shownValue(f.line) + " and line " + runtime::shownValue(f.otherLine) +
         " are the same line of " + chipTitle(f.chip) + " (" + f.role + " and " + f.otherRole + ", " +
         setting(f.value) + "); each line drives one signal";
}

// "GPIO line GPIO17 (D0, line 17 of gpiochip0)", or "GPIO line 17 of gpiochip0 (D0)".
std::string lineTitle(const gpio::LineBusy& f) {
  const std::string where = "line " + std::to_string(f.offset) + " of " + chipTitle(f.chip);
  if (f.line.empty() || f.line == std::to_string(f.offset)) return "GPIO " + where + " (" + f.role + ")";
  return "GPIO line " + runtime::shownValue(f.line) + " (" + f.role + ", " + where + ")";
}

std::string message(const gpio::LineBusy& f) {
  std::string text = lineTitle(f) + " is busy: ";
  if (f.consumer.empty()) return text + "another driver or program holds it; free it or choose another line";
  text += "\"" + f.consumer + "\" holds it";
  if (f.consumer == "ledboard") return text + "; another ledboard uses it: end that one first";
  return text + "; stop the program or driver that uses it (a device-tree overlay may claim it) "
                "or choose another line";
}

std::string message(const gpio::NoPermission& f) {
  std::string text =
      "GPIO chip " + runtime::shownValue(f.chipName) + ": permission denied on " + runtime::shownValue(f.path);
  if (f.groupMayUse) {
    return text + ", which belongs to group " + f.group + "; join it with \"sudo usermod -aG " + f.group +
           " $USER\" and log in again";
  }
  if (!f.group.empty()) text += ", which belongs to group " + f.group;
  return text + "; give group gpio access with the udev rule " + UDEV_RULE +
         " in /etc/udev/rules.d/60-ledboard-gpio.rules, then join the group with "
         "\"sudo usermod -aG gpio $USER\" and log in again";
}

std::string message(const gpio::NoV2& f) {
  return "GPIO chip " + runtime::shownValue(f.chipName) + " does not answer the GPIO v2 interface (the kernel is " +
         (f.kernel.empty() ? std::string("unknown") : f.kernel) +
         "): ledboard needs Linux 5.10 or later, built with CONFIG_GPIO_CDEV";
}

std::string message(const gpio::CannotOpen& f) {
  return "GPIO chip " + runtime::shownValue(f.chipName) + " (" + runtime::shownValue(f.path) +
         ") cannot be opened: " + std::strerror(f.error);
}

std::string message(const gpio::CannotRequest& f) {
  return "the GPIO lines of " + chipTitle(f.chip) + " cannot be requested: " + std::strerror(f.error);
}

}  // namespace

std::string chipTitle(const GpioChipFacts& chip) {
  return chip.label.empty() ? chip.name : chip.name + " [" + chip.label + "]";
}

std::string gpioMessage(const GpioFailure& failure) {
  return std::visit([](const auto& f) { return message(f); }, failure);
}

}  // namespace boards
