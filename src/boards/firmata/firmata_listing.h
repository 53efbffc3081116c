// What --list-ports shows of the serial devices an Arduino running Firmata shows up as: each
// looked at in sysfs and never opened (that would reset the Arduino), and a line for each.
#pragma once

#include <string>
#include <vector>

#include "boards/board_row.h"
#include "boards/dev_scan.h"
#include "boards/node_group.h"

namespace boards {

struct ListedSerialDevice {
  std::string path;  // /dev/ttyACM0
  std::string byId;  // its /dev/serial/by-id/ link; may be empty
  // From sysfs, for a USB device; each may be empty.
  std::string vendorId;
  std::string productId;
  std::string manufacturer;
  std::string product;
  NodeAccess access;
  // What the node is when it is there but no character device (a regular file); it is then no
  // board, and its line names no --port value.
  std::string notADevice = {};
};

// The ttyACM and then the ttyUSB devices, each kind in the order of its numbers.
std::vector<ListedSerialDevice> surveySerialDevices(const SurveyRoots& roots);

// A line for each device: its firmata: value and what sysfs says of it.
std::vector<ListedBoard> serialDeviceLines(const std::vector<ListedSerialDevice>& devices, const std::string& manual);

// The row's survey: the two above.
std::vector<ListedBoard> listSerialDevices(const SurveyRoots& roots, const std::string& manual);

}  // namespace boards
