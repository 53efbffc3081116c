// What a serial device is: the one definition that the Firmata row's hint and messages, and the
// listing of boards, share.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boards {

// The kinds of serial device the kernel names with a number: ttyACM0, ttyUSB0, ttyAMA0, ttyS0.
inline constexpr std::string_view SERIAL_KINDS[] = {"ttyACM", "ttyUSB", "ttyAMA", "ttyS"};
// The kinds an Arduino shows up as, on USB: the ones offered to pick from.
inline constexpr std::span<const std::string_view> ARDUINO_SERIAL_KINDS{SERIAL_KINDS, 2};

// The kind of a serial device's kernel name ("ttyACM" for ttyACM0): a kind and then its number;
// empty for any other name, such as a by-id link's.
std::string_view serialKind(std::string_view name);

// Whether the kernel name is of a kind an Arduino shows up as.
bool isArduinoSerialName(std::string_view name);

// Whether a path names a serial device: a link of udev's under /dev/serial/, or a serial kernel
// name under /dev or on its own ("ttyACM0").
bool isSerialDevicePath(std::string_view path);

// The names in the device folder `dev` of the kinds an Arduino shows up as: every ttyACM device
// in the order of its number, then every ttyUSB device.
std::vector<std::string> arduinoSerialNames(const std::string& dev);

}  // namespace boards
