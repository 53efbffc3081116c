// The one scanner of the machine's device folders: where /dev, /sys and /proc are, and the
// numbered names in a folder, which the listing of boards, the GPIO chips and the serial devices
// each take from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boards {

// Where the machine's file systems are: the real ones, or a scratch tree in a test.
struct SurveyRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
  std::string proc = "/proc";
};

// The names in `folder` made of `prefix` and a number of at most six digits (gpiochip0,
// ttyACM10), in the order of their numbers; none when the folder cannot be read.
std::vector<std::string> numberedNames(const std::string& folder, std::string_view prefix);

// A small file's text up to its first line end (a sysfs or procfs value); empty when it cannot be read.
std::string firstLineOf(const std::string& path);

// Whether anything is at `path` (followed through links); errno says why not.
bool pathIsThere(const std::string& path);

}  // namespace boards
