/*
 * Surveys the parallel ports from what the kernel shows under the proc, sys and dev roots, and
 * words a line for each. The survey just gathers facts and portWords just picks words, so either
 * half can be run alone, with other roots or with ports filled in by hand.
 */
#include "boards/parport/parport_listing.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "boards/board_listing.h"
#include "boards/parport/parport_choice.h"

namespace boards {
namespace {

// The tests run from cause to consequence, and the first that fails gives the line: ppdev makes
// the node, and access means nothing without one.
std::string portWords(const ListedParallelPort& port, const std::string& manual) {
  std::string text = "parallel port";
  if (port.baseAddress) text += " at " + baseAddressText(*port.baseAddress);
  if (!port.ppdevLoaded) return text + "; ppdev is not loaded: \"sudo modprobe ppdev\"";
  if (!port.nodeExists) return text + "; ppdev is loaded but there is no " + port.node;
  if (!port.access.usable) return text + "; " + accessAdvice(port.node, port.access, manual);
  return text + "; ppdev loaded, " + port.node + " usable";
}

}  // namespace

std::vector<ListedParallelPort> surveyParallelPorts(const SurveyRoots& roots) {
  std::vector<ListedParallelPort> ports;
  const std::string kernelList = roots.proc + "/sys/dev/parport";
  const bool ppdevModule = pathIsThere(roots.sys + "/module/ppdev");
  for (const std::string& name : numberedNames(kernelList, "parport")) {
    ListedParallelPort port;
    port.name = name;
    // "888\t1912": the base address and the extended registers' base, in decimal.
    const std::string bases = firstLineOf(kernelList + "/" + name + "/base-addr");
    char* end = nullptr;
    const unsigned long base = std::strtoul(bases.c_str(), &end, 10);
    // strtoul leaves `end` at the start when it finds no number, so an empty line leaves the
    // address unset instead of 0. It stops at the tab: "888\t1912" gives 888.
    if (end != bases.c_str()) port.baseAddress = base;
    port.node = roots.dev + "/" + name;
    // A node that cannot be looked at (a loop of links) is there, and told by its errno.
    port.nodeExists = pathIsThere(port.node) || errno != ENOENT;
    // A node shows that ppdev is there even if /sys/module has no entry for it.
    port.ppdevLoaded = ppdevModule || port.nodeExists;
    if (port.nodeExists) port.access = accessOf(port.node);
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<ListedBoard> parallelPortLines(const std::vector<ListedParallelPort>& ports, const std::string& manual) {
  std::vector<ListedBoard> lines;
  for (const ListedParallelPort& port : ports) lines.push_back({port.name, portWords(port, manual)});
  return lines;
}

std::vector<ListedBoard> listParallelPorts(const SurveyRoots& roots, const std::string& manual) {
  return parallelPortLines(surveyParallelPorts(roots), manual);
}

}  // namespace boards
