#include "boards/board_listing.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/printable_text.h"

namespace machine {
namespace {

// The words start in one column, past the longest value up to this width.
constexpr std::size_t WIDEST_ALIGNED_VALUE = 28;

std::string hex(unsigned long number) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", number);
  return text;
}

// What a user who may not use `node` can do about it.
std::string accessAdvice(const std::string& node, const NodeAccess& access, const std::string& manual) {
  if (access.error != 0 && access.error != EACCES && access.error != EPERM) {
    return node + " cannot be looked at: " + std::strerror(access.error);
  }
  std::string text = "permission denied on " + node;
  if (!access.group) return text + ": run as a user who may use it";
  const std::string& group = access.group->name;
  if (access.group->openToMembers) {
    return text + ": join group " + group + " (sudo usermod -aG " + group + " $USER) and log in again";
  }
  return text + " (group " + group + ", closed to ordinary users: see Permissions in " + manual + ")";
}

std::string portWords(const ListedParallelPort& port, const std::string& manual) {
  std::string text = "parallel port";
  if (port.baseAddress) text += " at " + hex(*port.baseAddress);
  if (!port.ppdevLoaded) return text + "; ppdev is not loaded: \"sudo modprobe ppdev\"";
  if (!port.nodeExists) return text + "; ppdev is loaded but there is no " + port.node;
  if (!port.access.usable) return text + "; " + accessAdvice(port.node, port.access, manual);
  return text + "; ppdev loaded, " + port.node + " usable";
}

std::string chipTitle(const ListedGpioChip& chip) {
  return chip.label.empty() ? chip.name : chip.name + " [" + chip.label + "]";
}

std::pair<std::string, std::string> chipLine(const ListedGpioChip& chip, const std::string& manual) {
  const std::string custom = "gpio:" + chip.name + ":D0,...,D7:S2";
  if (chip.lookError != 0) return {custom, chip.path + " cannot be looked at: " + std::strerror(chip.lookError)};
  if (chip.notAChip) return {custom, chip.path + " is not a GPIO chip's device node, so it was left unopened"};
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

std::string serialWords(const ListedSerialDevice& device, const std::string& manual) {
  std::string text = "serial device";
  if (!device.vendorId.empty() && !device.productId.empty()) {
    text += ", USB " + device.vendorId + ":" + device.productId;
  }
  std::string made = shownValue(device.manufacturer);
  if (!device.product.empty()) made += (made.empty() ? "" : " ") + shownValue(device.product);
  if (!made.empty()) text += " " + made;
  if (!device.byId.empty()) text += ", also " + shownValue(device.byId);
  if (!device.access.usable) text += "; " + accessAdvice(device.path, device.access, manual);
  return text;
}

}  // namespace

std::string boardListing(const MachineBoards& boards, const std::string& manual) {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("virtual", "the virtual board, drawn in the terminal");
  for (const ListedParallelPort& port : boards.parallelPorts) lines.emplace_back(port.name, portWords(port, manual));
  for (const ListedGpioChip& chip : boards.gpioChips) lines.push_back(chipLine(chip, manual));
  for (const ListedSerialDevice& device : boards.serialDevices) {
    lines.emplace_back("firmata:" + device.path, serialWords(device, manual));
  }
  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, std::min(line.first.size(), WIDEST_ALIGNED_VALUE));
  std::string text;
  for (const auto& [value, words] : lines) {
    // A device's own strings (a USB product name) cannot act on the terminal either, nor turn the
    // line around.
    text += printableText(value);
    text.append(value.size() < width ? width - value.size() + 2 : 2, ' ');
    text += printableText(words) + "\n";
  }
  // A kind found nowhere says where it was looked for, so that a bare listing is not taken for
  // one that did not look; these lines name no --port value.
  if (boards.parallelPorts.empty()) {
    text += "no parallel port: the system lists none; if the computer has one, load its drivers with "
            "\"sudo modprobe parport_pc ppdev\"\n";
  }
  if (boards.gpioChips.empty()) text += "no GPIO chip: there is no /dev/gpiochip*\n";
  if (boards.serialDevices.empty()) {
    text += "no USB serial device: there is no /dev/ttyACM* or /dev/ttyUSB* (an Arduino shows up as one when "
            "plugged in)\n";
  }
  // Nothing here can find a board on the network without asking every host: say how to write one.
  text += "a board on the network is not looked for: write firmata:socket://HOST:PORT (Firmata over TCP, "
          "such as StandardFirmataWiFi on port 3030) or firmata:rfc2217://HOST:PORT (a serial line that ser2net "
          "serves with RFC 2217)\n";
  return text;
}

}  // namespace machine
