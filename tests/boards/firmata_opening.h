// What the Firmata board's tests share: the default pins, short waits, the board opened through
// the program's wait on the real clock with its notes kept, and the run-time error an action raises.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boards/firmata/firmata_board.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "runtime/run_time_error.h"

namespace boards {

using Pins = std::array<std::uint8_t, 8>;

inline constexpr Pins DEFAULT_PINS = {2, 3, 4, 5, 6, 7, 8, 9};
inline constexpr std::chrono::seconds LONG{5};  // never waited out by a passing test

// Short waits and bounds, so that the cases which run them out stay quick.
inline FirmataTiming shortTiming() {
  using namespace std::chrono_literals;
  FirmataTiming timing;
  timing.answerWait = 400ms;
  timing.askAgainAfter = 150ms;
  timing.noteAfter = 100ms;
  timing.capabilityWait = 1500ms;  // a capability answer a byte at a time takes 0.2 s or more
  timing.writeWait = 100ms;
  timing.network.resolveWait = 300ms;
  timing.network.connectWait = 300ms;
  timing.network.keepIdle = 1s;
  timing.network.keepInterval = 1s;
  timing.network.userTimeout = 1500ms;
  return timing;
}

struct Opening {
  platform::RealClock clock;
  platform::Wait wait{clock};
  std::vector<std::string> notes;
  FirmataBoard::Opened open(const FirmataChoice& choice, const FirmataTiming& timing = shortTiming()) {
    return FirmataBoard::open(choice, wait, [this](const std::string& note) { notes.push_back(note); }, timing);
  }
};

// The number of the run-time error `action` raises; 0 for none.
inline int runTimeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const runtime::RunTimeError& error) {
    return error.errorNumber;
  }
  return 0;
}

}  // namespace boards
