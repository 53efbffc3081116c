// The Firmata board's start-up messages, one line each, from the facts found: pure functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/firmata/firmata_choice.h"
#include "boards/node_group.h"

namespace boards::firmata {

// "(LEDBOARD_PORT=VALUE)": the setting a message names, its value cut to fit a line.
std::string setting(const FirmataChoice& choice);
// A bound as a message tells it: "8 seconds", "1 second", "1.5 seconds".
std::string seconds(std::chrono::milliseconds duration);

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
// The device, or the connection to the board on the network, ended before the answer.
std::string wentAway(const FirmataChoice& choice);
std::string noAnswer(const FirmataChoice& choice, std::chrono::milliseconds waited);
// `count` bytes came within `waited` but no Firmata answer: another sketch, or another speed.
// `first`: the start of what came, as it came (the message's printing escapes it).
std::string notFirmata(const FirmataChoice& choice, std::chrono::milliseconds waited, std::size_t count,
                       std::string_view first);
std::string tooOld(const FirmataChoice& choice, int major, int minor);
// The Arduino answered its version but not the question which modes its pins offer.
std::string noCapabilities(const FirmataChoice& choice, std::chrono::milliseconds waited);
// Its answer for the pins' modes was longer than any board's can be.
std::string capabilitiesTooLong(const FirmataChoice& choice);
// Its answer for the pins' modes had come `bytes` bytes in `waited` and was not complete.
std::string capabilitiesTooSlow(const FirmataChoice& choice, std::size_t bytes, std::chrono::milliseconds waited);
// `pin` is not among the `pinCount` pins the Arduino has.
std::string noSuchPin(const FirmataChoice& choice, int pin, std::size_t pinCount);
// `pin` cannot serve as `role` ("D3", "S2"), which needs `needed` ("an output"); `offered` is the
// set of modes the Arduino gave for it.
std::string pinCannotServe(const FirmataChoice& choice, int pin, const std::string& role, const std::string& needed,
                           std::uint32_t offered);
// The note on standard error while ledboard waits for an Arduino that restarts when opened (on the
// network: when a serial server opens its line).
std::string waitingForRestart(const FirmataChoice& choice);

}  // namespace boards::firmata
