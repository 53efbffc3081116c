#include "console/input/keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "machine/run_time_error.h"

namespace console {

namespace {

// An extended key: character 0, or the enhanced keyboard's 224/240 with a scan code.
bool isExtended(KeyPair key) {
  return key.character == 0 || ((key.character == 224 || key.character == 240) && key.scanCode != 0);
}

// The earlier of two deadlines, either of which may be absent.
std::optional<std::chrono::nanoseconds> earlier(std::optional<std::chrono::nanoseconds> a,
                                                std::optional<std::chrono::nanoseconds> b) {
  if (a && b) {
    return std::min(*a, *b);
  }
  return a ? a : b;
}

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

TerminalKeyboard::TerminalKeyboard(TerminalIo& terminal, machine::Clock& clock, TerminalInput input,
                                   KeyListeners listeners)
    : Keyboard(clock, std::move(listeners)), terminal_(terminal), decoder_(std::move(input)) {}

void TerminalKeyboard::pump() {
  // After a sleep in which the terminal stayed unreadable, no byte can be waiting: skip the look.
  if (inputMayWait_) {
    const std::string bytes = terminal_.readAvailable();
    if (!bytes.empty()) {
      decoder_.feed(bytes);
    }
  }
  inputMayWait_ = true;
  while (auto event = decoder_.next(wait().clock().monotonic())) {
    if (const auto* key = std::get_if<KeyPair>(&*event)) {
      typeAhead_.push_back(*key);
      arrived(fullKeyString(*key));
    } else if (const auto* mouse = std::get_if<MouseEvent>(&*event)) {
      moused(*mouse);
    }
  }
}

KeyString TerminalKeyboard::pollKey() {
  pump();
  if (typeAhead_.empty()) {
    return {};
  }
  const KeyPair key = typeAhead_.front();
  typeAhead_.pop_front();
  return fullKeyString(key);
}

KeyString TerminalKeyboard::waitKeyUntil(std::optional<std::chrono::nanoseconds> deadline, std::source_location) {
  for (;;) {
    pump();
    if (!typeAhead_.empty()) {
      const KeyPair key = typeAhead_.front();
      typeAhead_.pop_front();
      return shortKeyString(key);
    }
    if (deadline && wait().clock().monotonic() >= *deadline) {
      return {};
    }
    sleepOnce(deadline, nullptr);
  }
}

void TerminalKeyboard::discardTypeAhead() {
  pump();
  typeAhead_.clear();
}

machine::Woken TerminalKeyboard::awaitInput(std::optional<std::chrono::nanoseconds> deadline,
                                            const machine::Board* board) {
  if (!typeAhead_.empty()) {
    return {.input = true};
  }
  return sleepOnce(deadline, board);
}

void TerminalKeyboard::sleepUntil(std::chrono::nanoseconds deadline) {
  while (wait().clock().monotonic() < deadline) {
    sleepOnce(deadline, nullptr);
    pump();
  }
}

machine::Woken TerminalKeyboard::sleepOnce(std::optional<std::chrono::nanoseconds> deadline,
                                           const machine::Board* board) {
  // A half-read escape sequence must be looked at again when its wait time runs out.
  const machine::Woken woken = wait().until(earlier(deadline, decoder_.pendingDeadline()),
                                            {.inputFd = terminal_.inputFd(), .board = board});
  // A terminal without a descriptor cannot be waited on: it is always looked at.
  inputMayWait_ = woken.input || terminal_.inputFd() < 0;
  return woken;
}

std::optional<char> StreamKeyboard::readByte() {
  for (;;) {
    // The read below may block on its own, where no signal can wake it.
    wait().serviceSignals();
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
      wait().until(std::nullopt, {.inputFd = fd_});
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

KeyString StreamKeyboard::waitKeyUntil(std::optional<std::chrono::nanoseconds>, std::source_location where) {
  const auto byte = readByte();
  if (!byte) {
    machine::raiseRunTimeError(machine::ERROR_INPUT_PAST_END, where);
  }
  return KeyString(1, *byte);
}

machine::Woken StreamKeyboard::awaitInput(std::optional<std::chrono::nanoseconds> deadline,
                                          const machine::Board* board) {
  return wait().until(deadline, {.inputFd = fd_, .board = board});
}

void StreamKeyboard::sleepUntil(std::chrono::nanoseconds deadline) {
  // Standard input is not looked at: a file is always readable.
  while (wait().clock().monotonic() < deadline) {
    wait().until(deadline, {});
  }
}

}  // namespace console
