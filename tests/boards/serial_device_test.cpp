#include "boards/serial_device.h"

#include <gtest/gtest.h>

#include <string_view>

namespace boards {
namespace {

// The hint for a bare device, the udev rule of the permission message and the lists of devices
// to pick from all ask here: a kind and its number under /dev, or one of udev's links.
TEST(SerialDevice, AKernelNameIsAKindAndItsNumberUnderDevOrOnItsOwn) {
  const struct {
    std::string_view path;
    bool serial;
    std::string_view kind;  // of the path's last part
    bool arduino;
  } CASES[] = {
      {"/dev/ttyACM0", true, "ttyACM", true},
      {"/dev/ttyUSB12", true, "ttyUSB", true},
      {"ttyAMA0", true, "ttyAMA", false},
      {"/dev/ttyS3", true, "ttyS", false},
      {"/dev/serial/by-id/usb-Arduino_Uno-if00", true, "", false},
      {"/dev/serial/by-path/pci-0000", true, "", false},
      {"/dev/ttyACM", false, "", false},
      {"/dev/ttySAC0", false, "", false},
      {"ttyUSB0x", false, "", false},
      {"/tmp/ttyACM0", false, "ttyACM", true},
      {"dev/ttyACM0", false, "ttyACM", true},
      {"/dev/parport0", false, "", false},
      {"", false, "", false},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(isSerialDevicePath(c.path), c.serial) << c.path;
    const std::string_view name = c.path.substr(c.path.rfind('/') + 1);
    EXPECT_EQ(serialKind(name), c.kind) << c.path;
    EXPECT_EQ(isArduinoSerialName(name), c.arduino) << c.path;
  }
}

}  // namespace
}  // namespace boards
