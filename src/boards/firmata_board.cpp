#include "boards/firmata_board.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/firmata_listing.h"
#include "boards/firmata_messages.h"
#include "boards/serial_link.h"
#include "machine/printable_text.h"
#include "machine/run_time_error.h"

namespace machine {
namespace {

constexpr int LOWEST_PROTOCOL_MINOR = 3;  // 2.3: port messages, port reports, the capability query
constexpr std::size_t PORTS = 16;
// The most taken in one go: a device that sends faster than it is read cannot hold the program
// in one loop of reads. Far more than arrives between two sleeps, which take what comes.
constexpr std::size_t TAKE_BYTES_MAX = 64 * 1024;
// How many of the first bytes a board that speaks no Firmata is quoted with.
constexpr std::size_t HEARD_SHOWN = 32;
// A byte's time on the serial line at 57600 baud, 8N1 (ten bits), rounded up.
constexpr std::chrono::microseconds CAPABILITY_BYTE_TIME{174};

std::uint8_t portOf(std::uint8_t pin) { return pin / firmata::PINS_PER_PORT; }
std::uint8_t bitOf(std::uint8_t pin) { return static_cast<std::uint8_t>(1U << (pin % firmata::PINS_PER_PORT)); }

// Appends one command to a buffer of `N` bytes.
template <std::size_t N>
void append(std::array<std::uint8_t, N>& buffer, std::size_t& size, const firmata::Command& command) {
  std::copy_n(command.bytes.begin(), command.size, buffer.begin() + static_cast<std::ptrdiff_t>(size));
  size += command.size;
}

// The note goes out as the program's other start-up lines do, whatever of the user's it repeats
// made harmless; on a terminal with its own carriage return, the program's mode being on while
// the board opens.
void noteOnStandardError(const std::string& text) {
  std::fprintf(stderr, "ledboard: %s%s", printableText(text).c_str(), ::isatty(STDERR_FILENO) ? "\r\n" : "\n");
  std::fflush(stderr);
}

std::variant<BoardOpener, std::string> parse(std::string_view value) {
  auto parsed = parseFirmataChoice(value);
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return BoardOpener([choice = std::get<FirmataChoice>(std::move(parsed))](const BoardContext& context) -> BoardOpening {
    auto opened = FirmataBoard::open(choice, context.wait, noteOnStandardError);
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    auto& board = std::get<std::unique_ptr<FirmataBoard>>(opened);
    // The title and the trace header repeat the name: the user's path in it is cut to fit a line.
    std::string name = "Arduino with Firmata " + board->protocolVersion() + " on " + shownValue(board->device());
    return OpenedBoard{std::move(board), std::move(name), firmataBoardLines(choice)};
  });
}

constexpr BoardForm HELP_FORMS[] = {
    {"firmata:DEVICE, firmata:DEVICE:D0,...,D7:S2", "an Arduino running Firmata"},
    {"firmata:socket://HOST:PORT, firmata:rfc2217://HOST:PORT", "the same on the network"},
};

}  // namespace

const BoardRow FIRMATA_ROW{
    .recognises = isFirmataValue,
    .parse = parse,
    .rightForm = firmataRightForm,
    .keyword = "firmata",
    .prefixed = true,
    .nearest = firmataNearest,
    .survey = listSerialDevices,
    .foundNowhere = "no USB serial device: there is no /dev/ttyACM* or /dev/ttyUSB* (an Arduino shows up as one "
                    "when plugged in)",
    // Nothing here can find a board on the network without asking every host: say how to write one.
    .listingNote = "a board on the network is not looked for: write firmata:socket://HOST:PORT (Firmata over TCP, "
                   "such as StandardFirmataWiFi on port 3030) or firmata:rfc2217://HOST:PORT (a serial line that "
                   "ser2net serves with RFC 2217)",
    .helpForms = HELP_FORMS};

FirmataBoard::FirmataBoard(std::unique_ptr<FirmataLink> link, FirmataChoice choice, Timing timing)
    : link_(std::move(link)), choice_(std::move(choice)), timing_(timing) {}

FirmataBoard::Opened FirmataBoard::open(const FirmataChoice& choice, Wait& wait, const Note& note,
                                        const Timing& timing) {
  std::unique_ptr<FirmataLink> link;
  if (choice.way == FirmataWay::SERIAL) {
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

std::string FirmataBoard::sleep(Wait& wait, std::chrono::nanoseconds until) {
  WaitSources sources;
  sources.add({-1, until});
  const std::size_t board = sources.add(boardSource(*this, wait.clock()));
  const Woken woken = wait.until(sources);
  if (woken.woke(board) && !drain()) return lost_ ? firmata::wentAway(choice_) : firmata::deviceFailed(choice_, "read", errno);
  return {};
}

std::string FirmataBoard::waitForVersion(Wait& wait, const Note& note) {
  Clock& clock = wait.clock();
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

std::string FirmataBoard::checkPins(Wait& wait) {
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

std::uint8_t FirmataBoard::portLevels(std::uint8_t port, std::uint8_t value) const {
  std::uint8_t levels = portsSent_[port];
  for (std::size_t bit = 0; bit < choice_.dataPins.size(); ++bit) {
    const std::uint8_t pin = choice_.dataPins[bit];
    if (portOf(pin) != port) continue;
    levels = ((value >> bit) & 1) != 0 ? static_cast<std::uint8_t>(levels | bitOf(pin))
                                       : static_cast<std::uint8_t>(levels & ~bitOf(pin));
  }
  if (portOf(choice_.switchPin) == port) levels = static_cast<std::uint8_t>(levels | bitOf(choice_.switchPin));
  return levels;
}

FirmataBoard::Sent FirmataBoard::send(const std::uint8_t* bytes, std::size_t size) {
  const int failure = link_->write({bytes, size}, timing_.writeWait);
  if (failure == 0) return Sent::ALL;
  if (failure == EAGAIN) return Sent::TIMED_OUT;
  lost_ = link_->lostBy(failure);
  errno = failure;
  return Sent::FAILED;
}

bool FirmataBoard::drain() {
  std::uint8_t bytes[4096];
  for (std::size_t taken = 0; taken < TAKE_BYTES_MAX;) {
    const ssize_t got = link_->read(bytes);
    if (got > 0) {
      bytesTaken_ += static_cast<std::size_t>(got);
      taken += static_cast<std::size_t>(got);
      if (!version_ && heard_.size() < HEARD_SHOWN) {
        heard_.append(reinterpret_cast<const char*>(bytes),
                      std::min(HEARD_SHOWN - heard_.size(), static_cast<std::size_t>(got)));
      }
      for (ssize_t i = 0; i < got; ++i) take(bytes[i]);
      continue;
    }
    if (got == 0) return true;
    lost_ = true;  // the end of the stream (a hang-up) or a failing device: it is gone
    return false;
  }
  return true;
}

void FirmataBoard::take(std::uint8_t byte) {
  const auto message = parser_.push(byte);
  if (!message) return;
  switch (message->kind) {
    case firmata::Message::Kind::VERSION_REPORT:
      if (!version_) version_ = message;
      break;
    case firmata::Message::Kind::CAPABILITIES:
      if (version_ && !capabilities_) capabilities_ = std::move(message);
      break;
    case firmata::Message::Kind::CAPABILITIES_TOO_LONG:
      if (version_ && !capabilities_) capabilitiesTooLong_ = true;
      break;
    case firmata::Message::Kind::DIGITAL_PORT:
      if (message->port == portOf(choice_.switchPin)) {
        const bool high = (message->levels & bitOf(choice_.switchPin)) != 0;
        if (high != switchHigh_ && switchListener_) switchListener_({!high, std::nullopt});
        switchHigh_ = high;
      }
      break;
  }
}

std::string FirmataBoard::protocolVersion() const {
  return std::to_string(version_->major) + "." + std::to_string(version_->minor);
}

void FirmataBoard::lose() {
  lost_ = true;
  raiseRunTimeError(ERROR_DEVICE_UNAVAILABLE);
}

void FirmataBoard::writeData(std::uint8_t value) {
  if (lost_) lose();
  std::array<std::uint8_t, PORTS * 3> commands{};
  std::size_t size = 0;
  std::array<std::uint8_t, PORTS> levels = portsSent_;
  std::array<bool, PORTS> done{};
  for (const std::uint8_t pin : choice_.dataPins) {
    const std::uint8_t port = portOf(pin);
    if (done[port]) continue;
    done[port] = true;
    levels[port] = portLevels(port, value);
    if (levels[port] != portsSent_[port]) append(commands, size, firmata::digitalPort(port, levels[port]));
  }
  if (size == 0) return;
  switch (send(commands.data(), size)) {
    case Sent::ALL:
      portsSent_ = levels;
      return;
    case Sent::FAILED:
      lose();
    case Sent::TIMED_OUT:
      raiseRunTimeError(ERROR_DEVICE_TIMEOUT);
  }
}

std::uint8_t FirmataBoard::readStatus() {
  if (lost_ || !drain()) lose();
  return switchHigh_ ? STATUS_RELEASED : STATUS_PRESSED;
}

bool FirmataBoard::listenToSwitch(std::function<void(const SwitchChange&)> listener) {
  switchListener_ = std::move(listener);
  return true;
}

BoardLines firmataBoardLines(const FirmataChoice& choice) {
  BoardLines lines;
  lines.title = "Firmata " + printableText(choice.device);
  for (std::size_t line = 0; line < BOARD_DATA_LINES; ++line) {
    lines.data[line] = "Arduino pin " + std::to_string(choice.dataPins[line]);
  }
  lines.switchLine = "Arduino pin " + std::to_string(choice.switchPin);
  lines.timing = SwitchTiming::EVENTS;
  lines.timingText = "Firmata reports";
  return lines;
}

bool FirmataBoard::takeArrivals() { return !lost_ && drain(); }

}  // namespace machine
