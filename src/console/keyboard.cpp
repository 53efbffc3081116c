#include "console/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "machine/run_time_error.h"
#include "machine/signals.h"

namespace console {

namespace {

// An extended key: character 0, or the enhanced keyboard's 224/240 with a scan code.
bool isExtended(KeyPair key) {
  return key.character == 0 || ((key.character == 224 || key.character == 240) && key.scanCode != 0);
}

// Long enough to be no busy loop, short enough to notice a signal the pipe missed.
constexpr std::chrono::seconds LONG_WAIT{1};

}  // namespace

KeyString fullKeyString(KeyPair key) {
  if (isExtended(key)) {
    return KeyString{'\0', static_cast<char>(key.scanCode)};
  }
  return KeyString(1, static_cast<char>(key.character));
}

KeyString shortKeyString(KeyPair key) {
  return KeyString(1, isExtended(key) ? '\0' : static_cast<char>(key.character));
}

TerminalKeyboard::TerminalKeyboard(TerminalIo& terminal, machine::Clock& clock, InputDecoder decoder)
    : terminal_(terminal), clock_(clock), decoder_(std::move(decoder)) {}

void TerminalKeyboard::pump() {
  // After a nap that ran out with nothing readable, no byte can be waiting: skip the look.
  if (inputMayWait_) {
    const std::string bytes = terminal_.readAvailable();
    if (!bytes.empty()) {
      decoder_.feed(bytes);
    }
  }
  inputMayWait_ = true;
  while (auto event = decoder_.next(clock_.monotonic())) {
    if (const auto* key = std::get_if<KeyPair>(&*event)) {
      typeAhead_.push_back(*key);
      arrived(fullKeyString(*key));
    } else if (const auto* mouse = std::get_if<MouseEvent>(&*event); mouse != nullptr && mouseHandler_) {
      mouseHandler_(*mouse);
    }
  }
}

KeyString TerminalKeyboard::pollKey() {
  woken();
  pump();
  if (typeAhead_.empty()) {
    return {};
  }
  const KeyPair key = typeAhead_.front();
  typeAhead_.pop_front();
  return fullKeyString(key);
}

KeyString TerminalKeyboard::waitKey(std::source_location) {
  for (;;) {
    woken();
    pump();
    if (!typeAhead_.empty()) {
      const KeyPair key = typeAhead_.front();
      typeAhead_.pop_front();
      return shortKeyString(key);
    }
    napFor(LONG_WAIT);
  }
}

void TerminalKeyboard::discardTypeAhead() {
  pump();
  typeAhead_.clear();
}

void TerminalKeyboard::napUntilInput(std::chrono::nanoseconds limit) {
  if (!typeAhead_.empty()) {
    return;
  }
  napFor(limit);
}

void TerminalKeyboard::sleepFor(std::chrono::nanoseconds limit) {
  const std::chrono::nanoseconds end = clock_.monotonic() + limit;
  for (auto now = clock_.monotonic(); now < end; now = clock_.monotonic()) {
    napFor(end - now);
    woken();
    pump();
  }
}

void TerminalKeyboard::napFor(std::chrono::nanoseconds limit) {
  // A half-read escape sequence must be looked at again when its wait time runs out.
  if (const auto deadline = decoder_.pendingDeadline()) {
    limit = std::min(limit, std::max(std::chrono::nanoseconds{0}, *deadline - clock_.monotonic()));
  }
  std::array<int, 2> fds{};
  std::size_t count = 0;
  for (const int fd : {terminal_.inputFd(), machine::signalWakeFd()}) {
    if (fd >= 0) {
      fds[count++] = fd;
    }
  }
  inputMayWait_ = clock_.nap(limit, std::span<const int>(fds.data(), count));
}

std::optional<char> StreamKeyboard::readByte() {
  for (;;) {
    woken();
    char byte = 0;
    const ssize_t got = ::read(fd_, &byte, 1);
    if (got == 1) {
      arrived(KeyString(1, byte));
      return byte;
    }
    if (got == 0) {
      return std::nullopt;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN) {
      const int fds[] = {fd_, machine::signalWakeFd()};
      clock_.nap(LONG_WAIT, std::span<const int>(fds, fds[1] >= 0 ? 2 : 1));
      continue;
    }
    return std::nullopt;  // a failing input ends like an exhausted one
  }
}

KeyString StreamKeyboard::pollKey() {
  const auto byte = readByte();
  if (!byte) {
    machine::endProgram();
  }
  return KeyString(1, *byte);
}

KeyString StreamKeyboard::waitKey(std::source_location where) {
  const auto byte = readByte();
  if (!byte) {
    machine::raiseRunTimeError(machine::ERROR_INPUT_PAST_END, where);
  }
  return KeyString(1, *byte);
}

void StreamKeyboard::sleepFor(std::chrono::nanoseconds limit) {
  // Standard input is not looked at: a file is always readable.
  const int wake = machine::signalWakeFd();
  clock_.nap(limit, std::span<const int>(&wake, wake >= 0 ? 1 : 0));
}

void StreamKeyboard::napUntilInput(std::chrono::nanoseconds limit) {
  const int fds[] = {fd_};
  clock_.nap(limit, fds);
}

}  // namespace console
