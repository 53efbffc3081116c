#include "console/input/keyboard.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace console {

namespace {

// An extended key: character 0, or the enhanced keyboard's 224/240 with a scan code.
bool isExtended(KeyPair key) {
  return key.character == 0 || ((key.character == 224 || key.character == 240) && key.scanCode != 0);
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

KeyString shortForm(const KeyString& full) { return full.substr(0, 1); }

TerminalKeyboard::TerminalKeyboard(TerminalIo& terminal, platform::Clock& clock, TerminalInput input,
                                   KeyListeners listeners, std::string_view typedAhead)
    : Keyboard(std::move(listeners)), terminal_(terminal), clock_(clock), decoder_(std::move(input)) {
  decoder_.feed(typedAhead);
}

bool TerminalKeyboard::pump() {
  takeIn(true);
  return true;
}

void TerminalKeyboard::takeIn(bool queue) {
  // After a sleep in which the terminal stayed unreadable, no byte can be waiting: skip the read.
  if (inputMayWait_) {
    const std::string bytes = terminal_.readAvailable();
    if (!bytes.empty()) {
      decoder_.feed(bytes);
    }
  }
  inputMayWait_ = true;
  const std::chrono::nanoseconds now = clock_.monotonic();
  bool dropped = false;
  while (auto event = decoder_.next(now)) {
    if (const auto* key = std::get_if<KeyPair>(&*event)) {
      arrived(fullKeyString(*key));
      if (!queue) {
        continue;
      }
      if (typeAhead_.size() < TYPE_AHEAD_CAPACITY) {
        typeAhead_.push_back(*key);
      } else {
        dropped = true;
      }
    } else if (const auto* mouse = std::get_if<MouseEvent>(&*event)) {
      moused(*mouse);
    }
  }
  if (dropped && (!lastBell_ || now - *lastBell_ >= FULL_QUEUE_BELL_INTERVAL)) {
    lastBell_ = now;
    terminal_.write("\a");
  }
}

KeyString TerminalKeyboard::take() {
  if (typeAhead_.empty()) {
    return {};
  }
  const KeyPair key = typeAhead_.front();
  typeAhead_.pop_front();
  return fullKeyString(key);
}

void TerminalKeyboard::discard() {
  typeAhead_.clear();
  takeIn(false);
}

void TerminalKeyboard::slept(bool readable) {
  // A terminal without a descriptor cannot be waited on: it is always read.
  inputMayWait_ = readable || terminal_.inputFd() < 0;
}

bool StreamKeyboard::pump() {
  if (held_) {
    return true;
  }
  char byte = 0;
  const ssize_t got = ::read(fd_, &byte, 1);
  ended_ = false;
  if (got == 1) {
    held_ = byte;
    arrived(KeyString(1, byte));
    return true;
  }
  if (got < 0 && errno == EINTR) {
    return false;
  }
  // Nothing yet (EAGAIN): the wait sleeps on the descriptor. Anything else is the end.
  ended_ = got == 0 || errno != EAGAIN;
  return true;
}

KeyString StreamKeyboard::take() {
  if (!held_) {
    return {};
  }
  const KeyString key(1, *held_);
  held_.reset();
  return key;
}

}  // namespace console
