// What --list-ports shows of the parallel ports: the ports the kernel lists, their ppdev nodes,
// and a line for each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boards/board_row.h"
#include "boards/dev_scan.h"
#include "boards/node_group.h"

namespace boards {

struct ListedParallelPort {
  std::string name;                          // parport0
  std::optional<unsigned long> baseAddress;  // empty when the kernel does not say
  std::string node;                          // its ppdev node, /dev/parport0
  bool nodeExists = false;
  bool ppdevLoaded = false;  // the module is there (it makes the nodes)
  NodeAccess access;         // of the node, when it exists
};

// The parallel ports the kernel lists, in the order of their numbers.
std::vector<ListedParallelPort> surveyParallelPorts(const SurveyRoots& roots);

// A line for each port: its name, its address and whether its node may be used.
std::vector<ListedBoard> parallelPortLines(const std::vector<ListedParallelPort>& ports, const std::string& manual);

// The row's survey: the two above.
std::vector<ListedBoard> listParallelPorts(const SurveyRoots& roots, const std::string& manual);

}  // namespace boards
