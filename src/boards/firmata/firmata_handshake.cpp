#include "boards/firmata/firmata_board.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "boards/firmata/firmata_messages.h"
#include "boards/firmata/serial_link.h"

namespace boards {
namespace {

using firmata::append;
using firmata::portOf;
using firmata::PORTS;

constexpr int LOWEST_PROTOCOL_MINOR = 3;  // 2.3: port messages, port reports, the capability query
// A byte's time on the serial line at 57600 baud, 8N1 (ten bits), rounded up.
constexpr std::chrono::microseconds CAPABILITY_BYTE_TIME{174};

}  // namespace

FirmataBoard::Opened FirmataBoard::open(const FirmataChoice& choice, platform::Wait& wait, const Note& note,
                                        const Timing& timing) {
  std::unique_ptr<FirmataLink> link;
  if (choice.transport == FirmataTransport::SERIAL) {
    auto linked = SerialLink::open(choice, timing.drainWait);
    if (auto* message = std::get_if<std::string>(&linked)) return std::move(*message);
    link = std::move(std::get<std::unique_ptr<SerialLink>>(linked));
  } else {
    auto linked = NetworkLink::open(choice, wait, timing.network);
    if (auto* message = std::get_if<std::string>(&linked)) return std::move(*message);
    link = std::move(std::get<std::unique_ptr<NetworkLink>>(linked));
  }
  std::unique_ptr<FirmataBoard> board(new FirmataBoard(std::move(link), choice, timing));

  if (std::string failure = board->waitForVersion(wait, note); !failure.empty()) return failure;
  const firmata::Message version = *board->version_;
  if (version.major < 2 || (version.major == 2 && version.minor < LOWEST_PROTOCOL_MINOR)) {
    return firmata::tooOld(choice, version.major, version.minor);
  }
  if (std::string failure = board->checkPins(wait); !failure.empty()) return failure;

  // Before 2.5 there is no pull-up mode: an input's bit set in its port message turns the
  // pull-up on, and the setup's port messages do that before S2's reports begin, so that the
  // first report already sees the switch pulled up.
  const bool pullUpMode = firmata::offers(board->capabilities_->pinModes[choice.switchPin], firmata::MODE_INPUT_PULLUP);
  std::array<std::uint8_t, 64> setup{};
  std::size_t size = 0;
  for (const std::uint8_t pin : choice.dataPins) append(setup, size, firmata::setPinMode(pin, firmata::MODE_OUTPUT));
  append(setup, size, firmata::setPinMode(choice.switchPin, pullUpMode ? firmata::MODE_INPUT_PULLUP : firmata::MODE_INPUT));
  std::array<std::uint8_t, PORTS> levels = board->portsSent_;
  std::array<bool, PORTS> used{};
  for (const std::uint8_t pin : choice.dataPins) used[portOf(pin)] = true;
  used[portOf(choice.switchPin)] = true;
  for (std::uint8_t port = 0; port < PORTS; ++port) {
    if (!used[port]) continue;
    levels[port] = board->portLevels(port, 0xFF);
    append(setup, size, firmata::digitalPort(port, levels[port]));
  }
  append(setup, size, firmata::reportDigitalPort(portOf(choice.switchPin), true));
  if (const Sent sent = board->send(setup.data(), size); sent != Sent::ALL) return board->failedWrite(sent);
  board->portsSent_ = levels;
  return board;
}

std::string FirmataBoard::failedWrite(Sent sent) {
  if (sent == Sent::TIMED_OUT) return firmata::deviceFailed(choice_, "written", ETIMEDOUT);
  return lost_ ? firmata::wentAway(choice_) : firmata::deviceFailed(choice_, "written", errno);
}

std::string FirmataBoard::sleep(platform::Wait& wait, std::chrono::nanoseconds until) {
  platform::WaitSources sources;
  sources.add({-1, until});
  const std::size_t board = sources.add(platform::boardSource(*this, wait.clock()));
  const platform::WakeReason woken = wait.until(sources);
  if (woken.woke(board) && !drain()) return lost_ ? firmata::wentAway(choice_) : firmata::deviceFailed(choice_, "read", errno);
  return {};
}

std::string FirmataBoard::waitForVersion(platform::Wait& wait, const Note& note) {
  platform::Clock& clock = wait.clock();
  const auto start = clock.monotonic();
  const auto giveUp = start + std::chrono::nanoseconds(timing_.answerWait);
  const auto noteAt = start + std::chrono::nanoseconds(timing_.noteAfter);
  bool noted = false;
  // A board that did not reset on the open answers this at once; one that did reports by itself
  // once its sketch runs, and is asked again only after a silence, never while it starts.
  auto lastHeard = start;
  std::size_t taken = bytesTaken_;
  const firmata::Command ask = firmata::askProtocolVersion();
  if (const Sent sent = send(ask.bytes.data(), ask.size); sent == Sent::FAILED) return failedWrite(sent);
  while (!version_) {
    const auto now = clock.monotonic();
    if (bytesTaken_ != taken) {
      taken = bytesTaken_;
      lastHeard = now;
    }
    if (now >= giveUp) {
      // A stop (or a slow wake) may outlast the wait while the answer lies there unread.
      if (!drain()) return firmata::wentAway(choice_);
      if (version_) break;
      // Bytes came but no version: they are another sketch's, or Firmata's at another speed.
      if (bytesTaken_ > 0) return firmata::notFirmata(choice_, timing_.answerWait, bytesTaken_, heard_);
      return firmata::noAnswer(choice_, timing_.answerWait);
    }
    if (!noted && now >= noteAt) {
      noted = true;
      if (note) note(firmata::waitingForRestart(choice_));
    }
    const auto askAt = lastHeard + std::chrono::nanoseconds(timing_.askAgainAfter);
    if (now >= askAt) {
      if (const Sent sent = send(ask.bytes.data(), ask.size); sent == Sent::FAILED) return failedWrite(sent);
      lastHeard = now;
      continue;
    }
    if (std::string failure = sleep(wait, std::min({giveUp, askAt, noted ? giveUp : noteAt})); !failure.empty()) {
      return failure;
    }
  }
  return {};
}

std::string FirmataBoard::checkPins(platform::Wait& wait) {
  const firmata::Command ask = firmata::askCapabilities();
  if (const Sent sent = send(ask.bytes.data(), ask.size); sent != Sent::ALL) return failedWrite(sent);
  const auto asked = wait.clock().monotonic();
  // The answer has the bound, and on top of it the time its bytes so far took at the line's
  // speed: the longest a board can give takes 5.7 s at 57600 baud, one that trickles in does not
  // keep the start waiting.
  const auto giveUpAt = [&] {
    return asked + std::chrono::nanoseconds(timing_.capabilityWait) +
           std::chrono::nanoseconds(CAPABILITY_BYTE_TIME) * parser_.capabilityBytes();
  };
  while (!capabilities_ && !capabilitiesTooLong_) {
    if (wait.clock().monotonic() >= giveUpAt()) {
      // As for the version: an answer may lie there unread after a stop.
      if (!drain()) return firmata::wentAway(choice_);
      if (capabilities_ || capabilitiesTooLong_) break;
      if (parser_.capabilityBytes() > 0) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(wait.clock().monotonic() - asked);
        return firmata::capabilitiesTooSlow(choice_, parser_.capabilityBytes(), waited);
      }
      return firmata::noCapabilities(choice_, timing_.capabilityWait);
    }
    if (std::string failure = sleep(wait, giveUpAt()); !failure.empty()) return failure;
  }
  if (capabilitiesTooLong_) return firmata::capabilitiesTooLong(choice_);
  const std::vector<firmata::ModeSet>& pins = capabilities_->pinModes;
  for (std::size_t bit = 0; bit < choice_.dataPins.size(); ++bit) {
    const std::uint8_t pin = choice_.dataPins[bit];
    if (pin >= pins.size()) return firmata::noSuchPin(choice_, pin, pins.size());
    if (!firmata::offers(pins[pin], firmata::MODE_OUTPUT)) {
      return firmata::pinCannotServe(choice_, pin, "D" + std::to_string(bit), "an output", pins[pin]);
    }
  }
  const std::uint8_t pin = choice_.switchPin;
  if (pin >= pins.size()) return firmata::noSuchPin(choice_, pin, pins.size());
  if (!firmata::offers(pins[pin], firmata::MODE_INPUT_PULLUP) && !firmata::offers(pins[pin], firmata::MODE_INPUT)) {
    return firmata::pinCannotServe(choice_, pin, "S2", "an input", pins[pin]);
  }
  return {};
}

}  // namespace boards
