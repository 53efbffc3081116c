#include "boards/board_survey.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "boards/gpio_chip.h"
#include "boards/gpio_choice.h"
#include "boards/serial_device.h"
#include "machine/unique_fd.h"

namespace machine {
namespace {

// The names in `directory` made of `prefix` and a number, in the order of their numbers.
std::vector<std::string> numberedEntries(const std::string& directory, std::string_view prefix) {
  std::vector<std::pair<unsigned long, std::string>> found;
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 6 ||
          name.find_first_not_of("0123456789", prefix.size()) != std::string_view::npos) {
        continue;
      }
      found.emplace_back(std::stoul(std::string(name.substr(prefix.size()))), std::string(name));
    }
    ::closedir(listing);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(std::move(name));
  return names;
}

// A small file's text up to its first line end; empty when it cannot be read.
std::string firstLine(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return {};
  char buffer[256];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  return text.substr(0, text.find('\n'));
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

NodeAccess accessOf(const std::string& node) {
  NodeAccess access;
  access.usable = ::access(node.c_str(), R_OK | W_OK) == 0;
  if (access.usable) return access;
  access.error = errno;
  access.group = groupOf(node);
  return access;
}

std::vector<ListedParallelPort> parallelPorts(const SurveyRoots& roots) {
  std::vector<ListedParallelPort> ports;
  const std::string kernelList = roots.proc + "/sys/dev/parport";
  const bool ppdevModule = exists(roots.sys + "/module/ppdev");
  for (const std::string& name : numberedEntries(kernelList, "parport")) {
    ListedParallelPort port;
    port.name = name;
    // "888\t1912": the base address and the extended registers' base, in decimal.
    const std::string bases = firstLine(kernelList + "/" + name + "/base-addr");
    char* end = nullptr;
    const unsigned long base = std::strtoul(bases.c_str(), &end, 10);
    if (end != bases.c_str()) port.baseAddress = base;
    port.node = roots.dev + "/" + name;
    // A node that cannot be looked at (a loop of links) is there, and told by its errno.
    port.nodeExists = exists(port.node) || errno != ENOENT;
    port.ppdevLoaded = ppdevModule || port.nodeExists;
    if (port.nodeExists) port.access = accessOf(port.node);
    ports.push_back(std::move(port));
  }
  return ports;
}

ListedGpioChip gpioChip(const SurveyRoots& roots, const std::string& name) {
  ListedGpioChip chip;
  chip.name = name;
  chip.path = roots.dev + "/" + name;
  const GpioNodeLook look = lookAtGpioNode(chip.path, roots.sys);
  chip.lookError = look.error;
  chip.notAChip = look.error == 0 && !look.chip;
  if (!look.chip) return chip;
  // Opened as the board opens it, so that a permission problem shows; nothing is requested, and
  // a node swapped since the look cannot make the open wait.
  const UniqueFd fd(::open(chip.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    chip.openError = errno;
    if (chip.openError == EACCES || chip.openError == EPERM) chip.access = NodeAccess{false, groupOf(chip.path)};
    return chip;
  }
  gpiochip_info info{};
  if (::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
    // A chip unplugged since it was opened says so; anything that does not know the call is no chip.
    chip.openError = isNotOfferedByGpio(errno) ? ENOTTY : errno;
    return chip;
  }
  chip.label.assign(info.label, strnlen(info.label, sizeof info.label));
  chip.lines = info.lines;
  std::vector<std::string> names;
  for (std::uint32_t offset = 0; offset < info.lines; ++offset) {
    gpio_v2_line_info line{};
    line.offset = offset;
    if (::ioctl(fd.get(), GPIO_V2_GET_LINEINFO_IOCTL, &line) != 0) break;
    names.emplace_back(line.name, strnlen(line.name, sizeof line.name));
  }
  chip.piHeader = hasPiHeaderLines(names);
  return chip;
}

// Where a path leads, for comparing links with nodes; the path itself when that cannot be told.
std::string resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target.string();
}

// Reads what sysfs says of the USB device behind tty `name`: the interface's or the port's
// folder lies a level or two below the device's, which holds idVendor.
void readUsbFacts(const SurveyRoots& roots, const std::string& name, ListedSerialDevice& device) {
  std::error_code error;
  std::filesystem::path folder =
      std::filesystem::canonical(roots.sys + "/class/tty/" + name + "/device", error);
  if (error) return;
  constexpr int LEVELS = 4;
  for (int level = 0; level < LEVELS && !folder.empty() && folder != folder.root_path(); ++level) {
    const std::string here = folder.string();
    if (exists(here + "/idVendor")) {
      device.vendorId = firstLine(here + "/idVendor");
      device.productId = firstLine(here + "/idProduct");
      device.manufacturer = firstLine(here + "/manufacturer");
      device.product = firstLine(here + "/product");
      return;
    }
    folder = folder.parent_path();
  }
}

std::vector<ListedSerialDevice> serialDevices(const SurveyRoots& roots) {
  // The by-id links, with the nodes they lead to.
  std::vector<std::pair<std::string, std::string>> links;
  const std::string byId = roots.dev + "/serial/by-id";
  if (DIR* listing = ::opendir(byId.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const std::string link = byId + "/" + entry->d_name;
      links.emplace_back(resolved(link), link);
    }
    ::closedir(listing);
  }
  std::sort(links.begin(), links.end());
  std::vector<ListedSerialDevice> devices;
  for (const std::string_view kind : ARDUINO_SERIAL_KINDS) {
    for (const std::string& name : numberedEntries(roots.dev, kind)) {
      ListedSerialDevice device;
      device.path = roots.dev + "/" + name;
      const std::string node = resolved(device.path);
      for (const auto& [target, link] : links) {
        if (target == node) {
          device.byId = link;
          break;
        }
      }
      readUsbFacts(roots, name, device);
      device.access = accessOf(device.path);
      devices.push_back(std::move(device));
    }
  }
  return devices;
}

}  // namespace

MachineBoards surveyBoards(const SurveyRoots& roots) {
  MachineBoards boards;
  boards.parallelPorts = parallelPorts(roots);
  for (const std::string& name : numberedEntries(roots.dev, GPIO_CHIP_PREFIX)) {
    boards.gpioChips.push_back(gpioChip(roots, name));
  }
  boards.serialDevices = serialDevices(roots);
  return boards;
}

}  // namespace machine
