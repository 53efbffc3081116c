#include "fake_firmata.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace testsupport {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A pin's or a port's place in its table: the protocol's numbers are ints, never negative here.
constexpr std::size_t at(int index) { return static_cast<std::size_t>(index); }

constexpr std::uint8_t MODE_INPUT = 0x00;
constexpr std::uint8_t MODE_OUTPUT = 0x01;
constexpr std::uint8_t MODE_ANALOG = 0x02;
constexpr std::uint8_t MODE_PULLUP = 0x0B;
constexpr int FIRST_ANALOG_PIN = 14;  // A0 on an Uno
constexpr int FIRST_DIGITAL_PIN = 2;   // 0 and 1 carry the serial line
constexpr auto CHATTER_INTERVAL = std::chrono::milliseconds(5);
constexpr auto OPEN_CHECK_INTERVAL = std::chrono::milliseconds(2);
constexpr std::size_t LONG_ANSWER = 1024;  // longer than any message but a capability answer
constexpr auto FLOOD_TICK = std::chrono::milliseconds(1);

bool isInput(std::uint8_t mode) { return mode == MODE_INPUT || mode == MODE_PULLUP; }

// How many bytes a command from the program has, its command byte included; 0 for sysex,
// which runs to its end byte.
std::size_t lengthOf(std::uint8_t command) {
  switch (command & 0xF0) {
    case 0x90:
    case 0xE0:
      return 3;
    case 0xC0:
    case 0xD0:
      return 2;
    default:
      break;
  }
  switch (command) {
    case 0xF4:
    case 0xF5:
      return 3;
    case 0xF0:
      return 0;
    default:
      return 1;
  }
}

int millisecondsUntil(SteadyClock::time_point moment) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

}  // namespace

FakeFirmata::FakeFirmata(Behaviour behaviour)
    : behaviour_(behaviour),
      device_(behaviour.onTcp ? PtyDeviceThread::Kind::TCP : PtyDeviceThread::Kind::PSEUDO_TERMINAL) {
  resetPinsLocked();
  device_.start([this] { run(); });
}

FakeFirmata::~FakeFirmata() { device_.stop(); }

termios FakeFirmata::modes() const {
  std::lock_guard lock(mutex_);
  return device_.modes();
}

void FakeFirmata::setModes(const termios& modes) {
  std::lock_guard lock(mutex_);
  device_.setModes(modes);
}

std::chrono::steady_clock::time_point FakeFirmata::setSwitch(bool pressed) {
  std::lock_guard lock(mutex_);
  switchPressed_ = pressed;
  std::array<bool, 16> changedPorts{};
  for (int pin = 0; pin < PINS; ++pin) {
    if (isInput(modes_[at(pin)]) && portBits_[at(pin)]) changedPorts[at(pin / 8)] = true;
  }
  for (int port = 0; port < 16; ++port) {
    if (changedPorts[at(port)] && reporting_[at(port)] && open_) sendPortLocked(port);
  }
  const auto sent = SteadyClock::now();
  recordLocked(pressed ? "switch pressed" : "switch released");
  return sent;
}

void FakeFirmata::setReading(bool reading) {
  {
    std::lock_guard lock(mutex_);
    reading_ = reading;
  }
  device_.wake();
}

void FakeFirmata::hangUp() {
  std::unique_lock lock(mutex_);
  // The thread closes the master once out of its poll, which would hold the hang-up back.
  hangUpRequested_ = true;
  device_.wake();
  changes_.waitLocked(lock, [this] { return device_.master() < 0; });
}

void FakeFirmata::goSilent() {
  std::lock_guard lock(mutex_);
  silent_ = true;
  reading_ = false;
  device_.dropEverythingArriving();
  recordLocked("silent");
}

void FakeFirmata::closeSending() {
  std::lock_guard lock(mutex_);
  device_.shutDownSending();
  recordLocked("close sending");
}

void FakeFirmata::hangUpLocked() {
  if (device_.master() < 0) return;
  device_.closeMaster();
  open_ = false;
  recordLocked("hang up");
}

std::vector<FakeFirmata::Event> FakeFirmata::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeFirmata::commands() const {
  std::vector<std::string> texts;
  for (const Event& event : events()) {
    if (event.text != "open" && event.text != "close") texts.push_back(event.text);
  }
  return texts;
}

bool FakeFirmata::pinHigh(std::uint8_t pin) const {
  std::lock_guard lock(mutex_);
  return pin < PINS && levelLocked(pin);
}

std::uint8_t FakeFirmata::pinMode(std::uint8_t pin) const {
  std::lock_guard lock(mutex_);
  return pin < PINS ? modes_[at(pin)] : 0;
}

bool FakeFirmata::levelLocked(int pin) const {
  if (modes_[at(pin)] == MODE_OUTPUT) return portBits_[at(pin)];
  // An input pulled up reads high until S2 pulls it down; one without its pull-up floats low.
  return isInput(modes_[at(pin)]) && portBits_[at(pin)] && !switchPressed_;
}

void FakeFirmata::resetPinsLocked() {
  // As the sketch leaves its pins after a reset: outputs, low, but for the analog inputs.
  for (int pin = 0; pin < PINS; ++pin) {
    modes_[at(pin)] = pin >= FIRST_ANALOG_PIN && pin < behaviour_.pins ? MODE_ANALOG : MODE_OUTPUT;
    portBits_[at(pin)] = false;
  }
}

std::uint8_t FakeFirmata::dataByte(const std::array<std::uint8_t, 8>& pins) const {
  std::uint8_t value = 0;
  for (std::size_t bit = 0; bit < pins.size(); ++bit) {
    if (pinHigh(pins[bit])) value = static_cast<std::uint8_t>(value | (1U << bit));
  }
  return value;
}

std::size_t FakeFirmata::floodedBytes() const {
  std::lock_guard lock(mutex_);
  return flooded_;
}

int FakeFirmata::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

bool FakeFirmata::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
  return changes_.waitFor(predicate, timeout);
}

// GCC 12 for 32-bit ARM takes the engaged optionals that run() reads for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void FakeFirmata::run() {
  auto nextChatter = SteadyClock::now();
  std::optional<SteadyClock::time_point>& resetReportAt = resetReportAt_;
  std::optional<SteadyClock::time_point> hangUpAt;
  for (;;) {
    int master = -1;
    bool reading = true;
    bool open = false;
    {
      std::lock_guard lock(mutex_);
      if (device_.stopping()) return;
      master = device_.master();
      reading = reading_;
      open = open_;
    }
    // While nobody holds the device its master reports a hang-up without end, so it is left
    // out of the poll and looked at again soon.
    int timeout = master < 0 ? 1000 : open ? 1000 : static_cast<int>(OPEN_CHECK_INTERVAL.count());
    if (resetReportAt) timeout = std::min(timeout, millisecondsUntil(*resetReportAt));
    if (hangUpAt) timeout = std::min(timeout, millisecondsUntil(*hangUpAt));
    if (open && behaviour_.chatty) timeout = std::min(timeout, millisecondsUntil(nextChatter));
    if (open && behaviour_.floodBytesPerSecond > 0) timeout = std::min(timeout, static_cast<int>(FLOOD_TICK.count()));
    const short seen = device_.wait(master >= 0 && open ? master : -1, static_cast<short>(reading ? POLLIN : 0), timeout);

    std::lock_guard lock(mutex_);
    if (device_.stopping()) return;
    if (hangUpRequested_) hangUpLocked();
    if (device_.master() < 0) continue;
    const auto now = SteadyClock::now();
    if (open_ && reading_ && (seen & (POLLIN | POLLHUP)) != 0) readLocked();
    const bool held = device_.held();
    if (held && !open_) {
      open_ = true;
      ++opens_;
      recordLocked("open");
      if (behaviour_.reportsAfterOpen) resetReportAt = now + behaviour_.resetTime;
      if (behaviour_.hangUpAfterOpen && opens_ == 1) hangUpAt = now + *behaviour_.hangUpAfterOpen;
      nextChatter = now;
    } else if (!held && open_) {
      // What the program wrote before it closed the device is still to be read: a read after
      // the close waits for the kernel to hand all of it over.
      if (reading_) readLocked();
      open_ = false;
      resetReportAt.reset();
      command_.clear();
      held_.clear();
      unsent_.clear();
      recordLocked("close");
    }
    if (!open_) continue;
    if (resetReportAt && now >= *resetReportAt) {
      resetReportAt.reset();
      sendVersionLocked();
      sendFirmwareLocked();
      // What came while the sketch started waited in the serial buffer until now.
      const std::vector<std::uint8_t> waiting = std::move(held_);
      held_.clear();
      for (const std::uint8_t byte : waiting) takeByte(byte);
    }
    if (behaviour_.floodBytesPerSecond > 0 && !resetReportAt) floodLocked();
    if (behaviour_.chatty && now >= nextChatter) {
      // An analog pin's report, as many times as the burst says.
      std::vector<std::uint8_t> reports;
      for (int i = 0; i < behaviour_.chatterBurst; ++i) reports.insert(reports.end(), {0xE3, 0x15, 0x03});
      sendLocked(reports);
      nextChatter = now + CHATTER_INTERVAL;
    }
    if (hangUpAt && now >= *hangUpAt) {
      hangUpAt.reset();
      hangUpLocked();
    }
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void FakeFirmata::readLocked() {
  std::uint8_t bytes[256];
  ssize_t got = 0;
  while ((got = ::read(device_.master(), bytes, sizeof bytes)) > 0) {
    if (resetReportAt_) {
      held_.insert(held_.end(), bytes, bytes + got);
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) takeByte(bytes[i]);
  }
}

void FakeFirmata::takeByte(std::uint8_t byte) {
  if (byte >= 0x80) {
    if (!command_.empty() && command_[0] == 0xF0 && byte == 0xF7) {
      command_.push_back(byte);
      execute();
      command_.clear();
      return;
    }
    command_.assign(1, byte);  // a new command; one left unfinished is dropped, as the sketch does
  } else {
    if (command_.empty()) return;  // a stray data byte
    command_.push_back(byte);
  }
  if (lengthOf(command_[0]) == command_.size()) {
    execute();
    command_.clear();
  }
}

void FakeFirmata::execute() {
  const std::uint8_t command = command_[0];
  const auto text = [](auto... parts) {
    std::string joined;
    const auto add = [&joined](std::string_view part) {
      if (!joined.empty()) joined += ' ';
      joined.append(part);
    };
    (add(parts), ...);
    return joined;
  };
  const auto number = [](int value) { return std::to_string(value); };
  if (command == 0xF9) {
    recordLocked("version?");
    if (behaviour_.answersRequests) sendVersionLocked();
  } else if (command == 0xFF) {
    recordLocked("reset");
    resetPinsLocked();
    reporting_.fill(false);
  } else if (command == 0xF0) {
    if (command_.size() >= 3 && command_[1] == 0x79) {
      recordLocked("firmware?");
      if (behaviour_.answersRequests) sendFirmwareLocked();
    } else if (command_.size() >= 3 && command_[1] == 0x6B) {
      recordLocked("capabilities?");
      if (behaviour_.answersRequests && behaviour_.answersCapabilities) sendCapabilitiesLocked();
    } else {
      recordLocked(text("sysex", number(command_.size() > 2 ? command_[1] : -1)));
    }
  } else if (command == 0xF4) {
    const std::uint8_t pin = command_[1];
    const std::uint8_t mode = command_[2];
    recordLocked(text("mode", number(pin), number(mode)));
    // A pin the board lacks, the serial line's, and the pull-up mode before 2.5 are ignored.
    if (pin >= behaviour_.pins || pin < FIRST_DIGITAL_PIN || (mode == MODE_PULLUP && !atLeast(5))) return;
    if (pin >= behaviour_.analogOnlyFrom && mode != MODE_ANALOG) return;
    modes_[at(pin)] = mode;
    // An output drives what the port register holds, a pull-up's 1 included; an input starts
    // without its pull-up, and the pull-up mode turns it on.
    if (mode == MODE_INPUT) portBits_[at(pin)] = false;
    if (mode == MODE_PULLUP) portBits_[at(pin)] = true;
  } else if (command == 0xF5) {
    const std::uint8_t pin = command_[1];
    recordLocked(text("pin", number(pin), number(command_[2])));
    if (atLeast(5) && pin < behaviour_.pins && modes_[at(pin)] == MODE_OUTPUT) portBits_[at(pin)] = command_[2] != 0;
  } else if ((command & 0xF0) == 0x90) {
    const int port = command & 0x0F;
    const int bits = command_[1] | ((command_[2] & 1) << 7);
    recordLocked(text("port", number(port), number(bits)));
    for (int bit = 0; bit < 8; ++bit) {
      const int pin = port * 8 + bit;
      if (pin < FIRST_DIGITAL_PIN || pin >= behaviour_.pins) continue;
      // Outputs take their level; an input's bit turns its pull-up on or off.
      if (modes_[at(pin)] == MODE_OUTPUT || modes_[at(pin)] == MODE_INPUT) portBits_[at(pin)] = ((bits >> bit) & 1) != 0;
    }
  } else if ((command & 0xF0) == 0xD0) {
    const int port = command & 0x0F;
    recordLocked(text("report", number(port), number(command_[1])));
    reporting_[at(port)] = command_[1] != 0;
    // From 2.4.4 on the sketch reports the port at once; 2.3 waits for a change.
    const bool atOnce = atLeast(5) || (behaviour_.minor == 4 && behaviour_.patch >= 4);
    if (reporting_[at(port)] && atOnce) sendPortLocked(port);
  } else {
    recordLocked(text("command", number(command)));
  }
}

void FakeFirmata::sendLocked(const std::vector<std::uint8_t>& bytes) { sendLocked(bytes, behaviour_.byteGap); }

void FakeFirmata::sendLocked(const std::vector<std::uint8_t>& bytes, std::chrono::microseconds gap) {
  if (device_.master() < 0 || !open_ || silent_) return;
  if (behaviour_.floodBytesPerSecond > 0) {
    unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
    floodLocked();
    return;
  }
  // A full pseudo-terminal drops what does not fit, as a serial line would; but an answer longer
  // than its buffer goes out as the firmware sends it, waiting for room.
  if (gap.count() == 0 && bytes.size() <= LONG_ANSWER) {
    [[maybe_unused]] const ssize_t ignored = device_.put(bytes.data(), bytes.size());
    return;
  }
  if (gap.count() == 0) {
    for (std::size_t sent = 0; sent < bytes.size() && device_.held();) {
      const ssize_t wrote = device_.put(bytes.data() + sent, bytes.size() - sent);
      if (wrote > 0) {
        sent += static_cast<std::size_t>(wrote);
        continue;
      }
      pollfd room{device_.master(), POLLOUT, 0};
      ::poll(&room, 1, 100);
    }
    return;
  }
  for (const std::uint8_t byte : bytes) {
    if (!device_.held()) return;  // the program gave up on the answer and closed the device
    [[maybe_unused]] const ssize_t ignored = device_.put(&byte, 1);
    std::this_thread::sleep_for(gap);
  }
}

void FakeFirmata::floodLocked() {
  if (device_.master() < 0 || !open_ || silent_) return;
  const auto now = SteadyClock::now();
  // A stalled board makes no more until the line took what it made: its queue stays one share.
  if (unsent_.empty() && now - floodedAt_ >= FLOOD_TICK) {
    const auto elapsed = std::min<SteadyClock::duration>(now - floodedAt_, 10 * FLOOD_TICK);
    const auto share = static_cast<std::size_t>(static_cast<double>(behaviour_.floodBytesPerSecond) *
                                                std::chrono::duration<double>(elapsed).count());
    for (std::size_t i = 0; i + 3 <= share; i += 3) unsent_.insert(unsent_.end(), {0xE2, 0x15, 0x03});
    floodedAt_ = now;
  }
  while (!unsent_.empty()) {
    const ssize_t wrote = device_.put(unsent_.data(), unsent_.size());
    if (wrote <= 0) return;
    flooded_ += static_cast<std::size_t>(wrote);  // the few messages among them hardly count
    unsent_.erase(unsent_.begin(), unsent_.begin() + wrote);
  }
}

void FakeFirmata::sendChatterLocked() {
  if (!behaviour_.chatty) return;
  sendLocked({0xE0, 0x7F, 0x07});                    // analog pin 0
  sendLocked({0xF0, 0x71, 'h', 0, 'i', 0, 0xF7});    // a string
  sendLocked({0x90, 0x7F, 0x01});                    // port 0: all high, not S2's port
  sendLocked({0xF0, 0x6A, 0x7F, 0x7F, 0x00, 0x01, 0xF7});  // the analog pins' numbers
  sendLocked({0xC0, 0x01});                          // a stray two-byte command
}

void FakeFirmata::sendVersionLocked() {
  sendChatterLocked();
  sendLocked({0xF9, behaviour_.major, behaviour_.minor});
  sendChatterLocked();
}

void FakeFirmata::sendFirmwareLocked() {
  std::vector<std::uint8_t> bytes = {0xF0, 0x79, behaviour_.major, behaviour_.minor};
  for (const char c : std::string_view("StandardFirmata.ino")) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0x7F));
    bytes.push_back(static_cast<std::uint8_t>((c >> 7) & 0x7F));
  }
  bytes.push_back(0xF7);
  sendLocked(bytes);
  sendChatterLocked();
}

void FakeFirmata::sendCapabilitiesLocked() {
  std::vector<std::uint8_t> bytes = {0xF0, 0x6C};
  const int listed = behaviour_.pinsListed < 0 ? behaviour_.pins : behaviour_.pinsListed;
  for (int pin = 0; pin < listed; ++pin) {
    if (behaviour_.everyMode) {
      for (std::uint8_t mode = 0; mode < 0x7F; ++mode) bytes.insert(bytes.end(), {mode, 1});
    } else if (pin >= behaviour_.pins) {
    } else if (pin >= behaviour_.analogOnlyFrom) {
      bytes.insert(bytes.end(), {MODE_ANALOG, 10});
    } else if (pin >= FIRST_DIGITAL_PIN) {
      bytes.insert(bytes.end(), {MODE_INPUT, 1, MODE_OUTPUT, 1});
      if (atLeast(5)) bytes.insert(bytes.end(), {MODE_PULLUP, 1});
      if (pin >= FIRST_ANALOG_PIN) bytes.insert(bytes.end(), {MODE_ANALOG, 10});
    }
    bytes.push_back(0x7F);
  }
  bytes.push_back(0xF7);
  sendLocked(bytes, behaviour_.capabilityByteGap.count() != 0 ? behaviour_.capabilityByteGap : behaviour_.byteGap);
}

void FakeFirmata::sendPortLocked(int port) {
  int bits = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int pin = port * 8 + bit;
    if (pin < behaviour_.pins && isInput(modes_[at(pin)]) && levelLocked(pin)) bits |= 1 << bit;
  }
  sendChatterLocked();
  sendLocked({static_cast<std::uint8_t>(0x90 | port), static_cast<std::uint8_t>(bits & 0x7F),
              static_cast<std::uint8_t>(bits >> 7)});
  sendChatterLocked();
}

void FakeFirmata::recordLocked(std::string text) {
  events_.push_back({SteadyClock::now(), std::move(text)});
  changes_.noteLocked();
}

}  // namespace testsupport
