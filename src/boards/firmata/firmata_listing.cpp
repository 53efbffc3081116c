#include "boards/firmata/firmata_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "boards/board_listing.h"
#include "boards/serial_device.h"
#include "runtime/printable_text.h"

namespace boards {
namespace {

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
    if (pathIsThere(here + "/idVendor")) {
      device.vendorId = firstLineOf(here + "/idVendor");
      device.productId = firstLineOf(here + "/idProduct");
      device.manufacturer = firstLineOf(here + "/manufacturer");
      device.product = firstLineOf(here + "/product");
      return;
    }
    folder = folder.parent_path();
  }
}

// What a node that is there is, when it is no character device; empty when it is one or is not
// there to be looked at (that is told with its access).
std::string otherKindOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISCHR(info.st_mode)) return {};
  if (S_ISREG(info.st_mode)) return "a regular file";
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISBLK(info.st_mode)) return "a block device";
  if (S_ISFIFO(info.st_mode)) return "a named pipe";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "no device node";
}

std::string serialWords(const ListedSerialDevice& device, const std::string& manual) {
  std::string text = "serial device";
  if (!device.vendorId.empty() && !device.productId.empty()) {
    text += ", USB " + device.vendorId + ":" + device.productId;
  }
  std::string made = runtime::shownValue(device.manufacturer);
  if (!device.product.empty()) made += (made.empty() ? "" : " ") + runtime::shownValue(device.product);
  if (!made.empty()) text += " " + made;
  if (!device.byId.empty()) text += ", also " + runtime::shownValue(device.byId);
  if (!device.access.usable) text += "; " + accessAdvice(device.path, device.access, manual);
  return text;
}

}  // namespace

std::vector<ListedSerialDevice> surveySerialDevices(const SurveyRoots& roots) {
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
  for (const std::string& name : arduinoSerialNames(roots.dev)) {
    ListedSerialDevice device;
    device.path = roots.dev + "/" + name;
    const std::string node = resolved(device.path);
    for (const auto& [target, link] : links) {
      if (target == node) {
        device.byId = link;
        break;
      }
    }
    device.notADevice = otherKindOf(device.path);
    readUsbFacts(roots, name, device);
    device.access = accessOf(device.path);
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<ListedBoard> serialDeviceLines(const std::vector<ListedSerialDevice>& devices, const std::string& manual) {
  std::vector<ListedBoard> lines;
  for (const ListedSerialDevice& device : devices) {
    if (!device.notADevice.empty()) {
      lines.push_back({"", device.path + " is " + device.notADevice + ", not a serial device, so it was left unopened"});
    } else {
      lines.push_back({"firmata:" + device.path, serialWords(device, manual)});
    }
  }
  return lines;
}

std::vector<ListedBoard> listSerialDevices(const SurveyRoots& roots, const std::string& manual) {
  return serialDeviceLines(surveySerialDevices(roots), manual);
}

}  // namespace boards
