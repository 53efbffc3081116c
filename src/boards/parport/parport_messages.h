// What start-up learnt about a parallel port that would not open, and the one-line message it
// gives: the port, the cause and what to do.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "boards/node_group.h"
#include "boards/parport/parport_choice.h"

namespace boards {

// How long start-up waits for another driver to let go of the port, unless told otherwise
// (ParportTiming).
inline constexpr std::chrono::milliseconds CLAIM_WAIT{2000};

struct ListedPort {
  std::string name;        // such as parport0
  std::string devicePath;  // its ppdev node; empty for a port reached by direct I/O
  unsigned long baseAddress = 0;
};

struct ParportFacts {
  enum class Step {
    LIST,   // looking for ports failed
    FIND,   // no port matches what was asked
    OPEN,   // the chosen port would not open
    CLAIM,  // the chosen port would not be claimed
  };
  Step failed = Step::LIST;
  ParportChoice asked;
  std::vector<ListedPort> ports;  // the ports the system lists, not the addresses guessed at
  // FIND for a device path: the node is a USB printer adapter's (usblp), which no port is behind.
  bool usbPrinter = false;
  int result = 0;                 // the failed call's libieee1284 result (E1284_...)
  int error = 0;                  // errno with it; on CLAIM, EINTR means the wait ran out
  std::chrono::milliseconds claimWait = CLAIM_WAIT;  // CLAIM: how long the wait was

  // OPEN and CLAIM: the chosen port.
  ListedPort port;
  bool guessed = false;  // one of the addresses libieee1284 tries when the system lists none
  // OPEN on a device node: how the node answered when opened once more.
  bool nodeExists = true;
  int reopenError = 0;             // its errno; 0 when it opened
  std::optional<NodeGroup> group;  // empty when the node's owner could not be read
  std::string holder;              // who holds the port, as the kernel tells it; empty if unsaid
};

std::string parportMessage(const ParportFacts& facts);

}  // namespace boards
