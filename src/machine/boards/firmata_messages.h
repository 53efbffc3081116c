// The Firmata board's start-up messages, one line each, from the facts found: pure functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "machine/boards/firmata_choice.h"
#include "machine/boards/node_group.h"

namespace machine::firmata {

// `serialDevices`: the ttyACM and ttyUSB nodes there are, for the user to pick from.
std::string noSuchDevice(const FirmataChoice& choice, const std::vector<std::string>& serialDevices);
// `group`: unset when the node could not even be looked at.
std::string permissionDenied(const FirmataChoice& choice, const std::optional<NodeGroup>& group);
std::string notATerminal(const FirmataChoice& choice);
// The device is the terminal ledboard runs in.
std::string ownTerminal(const FirmataChoice& choice);
std::string busy(const FirmataChoice& choice);
// `what` says what failed ("opened", "set to 57600 baud"); `error` is an errno value.
std::string deviceFailed(const FirmataChoice& choice, const std::string& what, int error);
std::string wentAway(const FirmataChoice& choice);
std::string noAnswer(const FirmataChoice& choice, std::chrono::milliseconds waited);
std::string tooOld(const FirmataChoice& choice, int major, int minor);

}  // namespace machine::firmata
