#include "boards/firmata/firmata_board.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "boards/firmata/firmata_listing.h"
#include "runtime/printable_text.h"
#include "runtime/run_time_error.h"

namespace boards {
namespace {

using firmata::append;
using firmata::bitOf;
using firmata::portOf;
using firmata::PORTS;

// The most taken in one go: a device that sends faster than it is read cannot hold the program
// in one loop of reads. Far more than arrives between two sleeps, which take what comes.
constexpr std::size_t TAKE_BYTES_MAX = 64 * 1024;
// How many of the first bytes a board that speaks no Firmata is quoted with.
constexpr std::size_t HEARD_SHOWN = 32;

// The note goes out as the program's other start-up lines do, whatever of the user's it repeats
// made harmless; on a terminal with its own carriage return, the program's mode being on while
// the board opens.
void noteOnStandardError(const std::string& text) {
  std::fprintf(stderr, "ledboard: %s%s", runtime::printableText(text).c_str(), ::isatty(STDERR_FILENO) ? "\r\n" : "\n");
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
    std::string name =
        "Arduino with Firmata " + board->protocolVersion() + " on " + runtime::shownValue(board->device());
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
    .formHint = firmataFormHint,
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
  runtime::raiseRunTimeError(runtime::ERROR_DEVICE_UNAVAILABLE);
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
      runtime::raiseRunTimeError(runtime::ERROR_DEVICE_TIMEOUT);
  }
}

std::uint8_t FirmataBoard::readStatus() {
  if (lost_ || !drain()) lose();
  return switchHigh_ ? platform::STATUS_RELEASED : platform::STATUS_PRESSED;
}

bool FirmataBoard::listenToSwitch(std::function<void(const platform::SwitchChange&)> listener) {
  switchListener_ = std::move(listener);
  return true;
}

platform::BoardLines firmataBoardLines(const FirmataChoice& choice) {
  platform::BoardLines lines;
  lines.title = "Firmata " + runtime::printableText(choice.device);
  for (std::size_t line = 0; line < platform::BOARD_DATA_LINES; ++line) {
    lines.data[line] = "Arduino pin " + std::to_string(choice.dataPins[line]);
  }
  lines.switchLine = "Arduino pin " + std::to_string(choice.switchPin);
  lines.timing = platform::SwitchTiming::EVENTS;
  lines.timingText = "Firmata reports";
  return lines;
}

bool FirmataBoard::takeArrivals() { return !lost_ && drain(); }

}  // namespace boards
