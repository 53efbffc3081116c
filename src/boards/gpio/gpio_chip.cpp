#include "boards/gpio/gpio_chip.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "boards/dev_scan.h"
#include "boards/node_group.h"

namespace boards {
namespace {

// The GPIO character device's structs have one layout for 32- and 64-bit programs alike (the
// kernel translates none of them): a header whose sizes differ does not match the kernel.
static_assert(sizeof(gpiochip_info) == 68);
static_assert(sizeof(gpio_v2_line_info) == 256);

constexpr int KERNEL_ENOTSUPP = 524;  // what a driver without debounce may pass up

std::string kernelRelease() {
  utsname names{};
  return ::uname(&names) == 0 ? names.release : "";
}

GpioChipView viewOf(const GpioChip& chip) { return {chip.facts, gpioLineNames(chip)}; }

GpioOpenFailure openFailure(const std::string& path, int error) {
  GpioOpenFailure failure{path, error, "", false};
  if (error == EACCES || error == EPERM) {
    if (const std::optional<NodeGroup> group = groupOf(path)) {
      failure.group = group->name;
      failure.groupMayUse = group->openToMembers;
    }
  }
  return failure;
}

// Opens every chip in /dev; remembers the first one this user may not open.
void openAll(GpioChipsFound& found) {
  for (const std::string& path : gpioChipPaths()) {
    auto opened = openGpioChip(path);
    if (auto* chip = std::get_if<GpioChip>(&opened)) {
      found.views.chips.push_back(viewOf(*chip));
      found.chips.push_back(std::move(*chip));
    } else if (const int error = std::get<int>(opened);
               (error == EACCES || error == EPERM) && !found.views.denied) {
      found.views.denied = openFailure(path, error);
    }
  }
}

// The kernel name sysfs gives the character device `device` (DEVNAME in its uevent file, as
// gpiochip0 or bus/usb/001/002); empty when sysfs does not say.
std::string kernelDeviceName(const std::string& sys, dev_t device) {
  const std::string path =
      sys + "/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/uevent";
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return {};
  char buffer[1024];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got <= 0) return {};
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  constexpr std::string_view KEY = "DEVNAME=";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with(KEY)) return std::string(line.substr(KEY.size()));
    at = end + 1;
  }
  return {};
}

}  // namespace

GpioNodeLook lookAtGpioNode(const std::string& path, const std::string& sys) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {errno, false};
  if (!S_ISCHR(info.st_mode)) return {};
  return {0, isGpioChipName(kernelDeviceName(sys, info.st_rdev))};
}

std::vector<std::string> gpioChipPaths(const SurveyRoots& roots) {
  std::vector<std::string> paths;
  for (const std::string& name : numberedNames(roots.dev, GPIO_CHIP_PREFIX)) {
    std::string path = roots.dev + "/" + name;
    if (lookAtGpioNode(path, roots.sys).chip) paths.push_back(std::move(path));
  }
  return paths;
}

std::variant<GpioChip, int> openGpioChip(const std::string& path) {
  // Nothing is requested by opening; a node swapped since it was looked at cannot make the open wait.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return errno;
  gpiochip_info info{};
  // A chip unplugged since it was opened says so; anything that does not know the call is no chip.
  if (::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) != 0) return isNotOfferedByGpio(errno) ? ENOTTY : errno;
  GpioChip chip;
  chip.fd = std::move(fd);
  chip.facts.name.assign(info.name, strnlen(info.name, sizeof info.name));
  chip.facts.label.assign(info.label, strnlen(info.label, sizeof info.label));
  chip.facts.path = path;
  chip.facts.lines = info.lines;
  return chip;
}

std::optional<std::vector<std::string>> gpioLineNames(const GpioChip& chip) {
  std::vector<std::string> names(chip.facts.lines);
  for (std::uint32_t offset = 0; offset < chip.facts.lines; ++offset) {
    gpio_v2_line_info info{};
    info.offset = offset;
    if (::ioctl(chip.fd.get(), GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
      if (isNotOfferedByGpio(errno)) return std::nullopt;
      continue;  // a line the kernel will not describe has no name
    }
    names[offset].assign(info.name, strnlen(info.name, sizeof info.name));
  }
  return names;
}

std::optional<std::string> gpioLineHolder(const GpioChip& chip, std::uint32_t offset) {
  gpio_v2_line_info info{};
  info.offset = offset;
  if (::ioctl(chip.fd.get(), GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0 || (info.flags & GPIO_V2_LINE_FLAG_USED) == 0) {
    return std::nullopt;
  }
  return std::string(info.consumer, strnlen(info.consumer, sizeof info.consumer));
}

bool isNotOfferedByGpio(int error) {
  return error == EINVAL || error == ENOTTY || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;
}

GpioChipsFound lookAtGpioChips(const GpioChoice& choice) {
  GpioChipsFound found;
  found.views.kernel = kernelRelease();
  if (const std::optional<std::string> path = namedChipPath(choice)) {
    // A node that is there but no GPIO chip's (a serial device named by mistake) is not opened;
    // one that cannot be looked at is, for the errno its open gives.
    const GpioNodeLook look = lookAtGpioNode(*path);
    auto opened = look.error == 0 && !look.chip ? std::variant<GpioChip, int>(ENOTTY) : openGpioChip(*path);
    if (auto* chip = std::get_if<GpioChip>(&opened)) {
      found.views.chips.push_back(viewOf(*chip));
      found.chips.push_back(std::move(*chip));
      return found;
    }
    found.views.named = openFailure(*path, std::get<int>(opened));
    // The chips that are there, for the message.
    if (const int error = found.views.named->error;
        error == ENOENT || error == ENOTDIR || error == ENOTTY || error == ENXIO || error == ENODEV) {
      openAll(found);
      found.views.denied.reset();  // the chip named says what is wrong, not another
    }
    return found;
  }
  openAll(found);
  return found;
}

}  // namespace boards
