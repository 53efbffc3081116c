// The facts --list-ports lists, gathered from the machine without claiming or changing anything:
// a serial device is never opened (that would reset an Arduino), only looked at in sysfs.
#pragma once

#include <string>

#include "boards/board_listing.h"

namespace machine {

// Where the machine's file systems are: the real ones, or a scratch tree in a test.
struct SurveyRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
  std::string proc = "/proc";
};

// The parallel ports the kernel lists, the GPIO chips in /dev (each opened for its description
// and closed again) and the ttyACM and ttyUSB devices, each list in the order of its numbers.
MachineBoards surveyBoards(const SurveyRoots& roots = {});

}  // namespace machine
