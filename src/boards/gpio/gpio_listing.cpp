#include "boards/gpio/gpio_listing.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "boards/board_listing.h"
#include "boards/gpio/gpio_chip.h"
#include "boards/gpio/gpio_choice.h"

namespace boards {
namespace {

ListedGpioChip gpioChip(const SurveyRoots& roots, const std::string& name) {
  ListedGpioChip chip;
  chip.name = name;
  chip.path = roots.dev + "/" + name;
  const GpioNodeLook look = lookAtGpioNode(chip.path, roots.sys);
  chip.lookError = look.error;
  chip.notAChip = look.error == 0 && !look.chip;
  if (!look.chip) return chip;
  // Opened as the board opens it, so that a permission problem shows; nothing is requested.
  auto opened = openGpioChip(chip.path);
  if (const int* error = std::get_if<int>(&opened)) {
    chip.openError = *error;
    if (chip.openError == EACCES || chip.openError == EPERM) chip.access = NodeAccess{false, groupOf(chip.path)};
    return chip;
  }
  const GpioChip& open = std::get<GpioChip>(opened);
  chip.label = open.facts.label;
  chip.lines = open.facts.lines;
  chip.piHeader = hasPiHeaderLines(gpioLineNames(open).value_or(std::vector<std::string>{}));
  return chip;
}

std::string chipTitle(const ListedGpioChip& chip) {
  return chip.label.empty() ? chip.name : chip.name + " [" + chip.label + "]";
}

ListedBoard chipLine(const ListedGpioChip& chip, const std::string& manual) {
  const std::string custom = "gpio:" + chip.name + ":D0,...,D7:S2";
  if (chip.lookError != 0) return {custom, chip.path + " cannot be looked at: " + std::strerror(chip.lookError)};
  if (chip.notAChip) return {"", chip.path + " is not a GPIO chip's device node, so it was left unopened"};
  if (chip.openError == EACCES || chip.openError == EPERM) {
    return {custom, "GPIO chip " + chip.name + "; " + accessAdvice(chip.path, chip.access, manual)};
  }
  if (chip.openError == ENOTTY) return {custom, chip.path + " does not answer as a GPIO chip"};
  if (chip.openError != 0) {
    return {custom, "GPIO chip " + chip.name + ", which cannot be opened: " + std::strerror(chip.openError)};
  }
  const std::string lines = std::to_string(chip.lines) + (chip.lines == 1 ? " line" : " lines");
  if (chip.piHeader) return {"gpio", "GPIO chip " + chipTitle(chip) + ", " + lines + ", the Raspberry Pi header's"};
  return {custom, "GPIO chip " + chipTitle(chip) + ", " + lines + "; name nine of them"};
}

}  // namespace

std::vector<ListedGpioChip> surveyGpioChips(const SurveyRoots& roots) {
  std::vector<ListedGpioChip> chips;
  for (const std::string& name : numberedNames(roots.dev, GPIO_CHIP_PREFIX)) chips.push_back(gpioChip(roots, name));
  return chips;
}

std::vector<ListedBoard> gpioChipLines(const std::vector<ListedGpioChip>& chips, const std::string& manual) {
  std::vector<ListedBoard> lines;
  for (const ListedGpioChip& chip : chips) lines.push_back(chipLine(chip, manual));
  return lines;
}

std::vector<ListedBoard> listGpioChips(const SurveyRoots& roots, const std::string& manual) {
  return gpioChipLines(surveyGpioChips(roots), manual);
}

}  // namespace boards
