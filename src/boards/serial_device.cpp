#include "boards/serial_device.h"

#include <algorithm>

#include "boards/dev_scan.h"

namespace boards {

std::string_view serialKind(std::string_view name) {
  for (const std::string_view kind : SERIAL_KINDS) {
    if (name.size() > kind.size() && name.starts_with(kind) &&
        name.find_first_not_of("0123456789", kind.size()) == std::string_view::npos) {
      return kind;
    }
  }
  return {};
}

bool isArduinoSerialName(std::string_view name) {
  const std::string_view kind = serialKind(name);
  return !kind.empty() && std::ranges::find(ARDUINO_SERIAL_KINDS, kind) != ARDUINO_SERIAL_KINDS.end();
}

bool isSerialDevicePath(std::string_view path) {
  if (path.starts_with("/dev/serial/")) return true;
  const std::size_t slash = path.rfind('/');
  const bool underDev = slash == std::string_view::npos || path.starts_with("/dev/");
  return underDev && !serialKind(slash == std::string_view::npos ? path : path.substr(slash + 1)).empty();
}

std::vector<std::string> arduinoSerialNames(const std::string& dev) {
  std::vector<std::string> names;
  for (const std::string_view kind : ARDUINO_SERIAL_KINDS) {
    for (std::string& name : numberedNames(dev, kind)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace boards
