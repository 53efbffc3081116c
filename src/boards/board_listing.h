// What --list-ports prints: one line per board this machine offers, in the form --port takes,
// as a pure function of the facts gathered (board_survey.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boards/node_group.h"

namespace machine {

// Who may use a device node, as far as this user can tell without opening it for good.
struct NodeAccess {
  bool usable = true;              // this user may read and write it
  std::optional<NodeGroup> group;  // when not usable: the node's group, if it could be looked at
  int error = 0;                   // when not usable: errno of the look; 0, EACCES or EPERM: permission
};

struct ListedParallelPort {
  std::string name;                          // parport0
  std::optional<unsigned long> baseAddress;  // empty when the kernel does not say
  std::string node;                          // its ppdev node, /dev/parport0
  bool nodeExists = false;
  bool ppdevLoaded = false;  // the module is there (it makes the nodes)
  NodeAccess access;         // of the node, when it exists
};

struct ListedGpioChip {
  std::string name;  // gpiochip0
  std::string path;  // /dev/gpiochip0
  int openError = 0;  // errno of the open; 0 when it opened and the rest below was read
  std::string label;
  unsigned lines = 0;
  bool piHeader = false;  // its lines carry the Raspberry Pi header's names: `gpio` finds it
  NodeAccess access;      // when openError is EACCES or EPERM
  // Told before any open, which then is not tried: errno of looking at the node (a dangling
  // link, a loop of links), or a node that is no GPIO chip's (a serial device behind the name).
  int lookError = 0;
  bool notAChip = false;
};

struct ListedSerialDevice {
  std::string path;  // /dev/ttyACM0
  std::string byId;  // its /dev/serial/by-id/ link; may be empty
  // From sysfs, for a USB device; each may be empty.
  std::string vendorId;
  std::string productId;
  std::string manufacturer;
  std::string product;
  NodeAccess access;
};

struct MachineBoards {
  std::vector<ListedParallelPort> parallelPorts;
  std::vector<ListedGpioChip> gpioChips;
  std::vector<ListedSerialDevice> serialDevices;
};

// The listing: the virtual board first, then the parallel ports, the GPIO chips and the serial
// devices, each line its --port value, then a few words; then a line for each of the three
// kinds that was found nowhere, saying where it was looked for. Every line ends with a line end.
// `manual` is how this program's manual is opened, for the lines that point to it.
std::string boardListing(const MachineBoards& boards, const std::string& manual = "man ledboard");

}  // namespace machine
