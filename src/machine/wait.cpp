#include "machine/wait.h"

#include <algorithm>
#include <array>

namespace machine {

Woken Wait::until(std::optional<std::chrono::nanoseconds> deadline, WaitSources sources) {
  const std::chrono::nanoseconds now = clock_.monotonic();
  std::chrono::nanoseconds wake = now + LONGEST_SLEEP;
  if (deadline) {
    wake = std::min(wake, *deadline);
  }
  int boardFd = -1;
  std::optional<std::chrono::nanoseconds> boardDue;
  if (sources.board != nullptr) {
    if (sources.board->reportsSwitchChanges()) {
      boardFd = sources.board->eventFd();
      boardDue = sources.board->nextTimedChange();
    } else {
      boardDue = now + SWITCH_LOOK_INTERVAL;
    }
  }
  if (boardDue) {
    wake = std::min(wake, *boardDue);
  }

  // The descriptors in a fixed order, each with its bit in the nap's answer.
  std::array<int, 3> fds{};
  std::size_t count = 0;
  const auto add = [&fds, &count](int fd) -> ReadyFds {
    if (fd < 0) {
      return NONE_READY;
    }
    fds[count] = fd;
    return ReadyFds{1} << count++;
  };
  const ReadyFds inputBit = add(sources.inputFd);
  add(service_ ? signalWakeFd() : -1);
  const ReadyFds boardBit = add(boardFd);

  const ReadyFds ready = clock_.nap(std::max(wake - now, std::chrono::nanoseconds::zero()),
                                    std::span<const int>(fds.data(), count));
  const std::chrono::nanoseconds after = clock_.monotonic();
  Woken woken;
  woken.input = (ready & inputBit) != 0;
  woken.board = (ready & boardBit) != 0 || (boardDue && after >= *boardDue);
  woken.signal = serviceSignals();
  woken.deadline = deadline && after >= *deadline;
  return woken;
}

bool Wait::serviceSignals() {
  if (!service_) {
    return false;
  }
  const PendingSignals pending = takePendingSignals();
  if (!pending.resized && !pending.continued) {
    return false;
  }
  service_(pending);
  return true;
}

}  // namespace machine
