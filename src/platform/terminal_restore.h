// The terminal put back as it was found, on every exit: its modes as found, and the bytes
// that undo what the program drew (cursor shown, colours and scroll region reset, mouse
// reporting off). Everything is kept ready, so putting the terminal back never allocates; while
// the program's mode is on, the ending and stopping signals put it back through this too.
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/restore_hooks.h"

namespace platform {

class TerminalRestore {
 public:
  static constexpr std::size_t BYTES_MAX = 256;

  // The modes of `modesFd` are saved as found (-1, or not a terminal: no modes); the bytes go to
  // `bytesFd` (-1: nowhere). Changes nothing yet.
  TerminalRestore(int modesFd, int bytesFd);
  // Puts the terminal back, unless that was done.
  ~TerminalRestore();
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Keys arrive byte by byte, unechoed, with signal keys, flow control and literal-next off, and
  // output goes out as written. Pending input is kept (keys typed ahead survive). From now on a
  // signal that ends or stops the process puts the terminal back first. Started in the
  // background, the program stops here until it is brought to the foreground.
  void enterProgramMode();
  // The restore bytes, in place of the last ones; at most BYTES_MAX are kept.
  // `leaveMidLine`: they leave the cursor past column 1. `popsTitle`: they take the user's title
  // back from the terminal's stack, which the program pushed it on.
  void setBytes(std::string_view bytes, bool leaveMidLine = false, bool popsTitle = false);
  std::string_view bytes() const;
  // Puts the terminal back (below) the first time; later calls do nothing.
  void restore();

  // For the signal handlers, async-signal-safe: the modes as found, then the bytes, waiting at
  // most a moment for a stalled terminal to take them; the bytes only if they are not out yet.
  void putBack() const;
  // The program's mode again, after a stop.
  void resume() const;
  // Whether bytes that pop the title went out whole since the last call (a stop put the terminal
  // back), so that the title is pushed again to be shown; a stop that ran no handler (SIGSTOP)
  // or came before the title was shown popped nothing.
  bool takeTitlePopped() { return titlePopped_.exchange(false); }

  // Once the terminal is put back, before a message on `messageFd`: a line end on the terminal
  // when the message shows there and the restore left the cursor mid-line, so that the message
  // starts a line of its own. Async-signal-safe, waiting at most a moment.
  void beginMessageLine(int messageFd) const;

 private:
  struct Buffer {
    std::array<char, BYTES_MAX> bytes{};
    std::size_t length = 0;
    bool midLine = false;
    bool popsTitle = false;
  };

  static void onSignal(const void* self, RestoreMoment moment);

  int modesFd_;
  int bytesFd_;
  bool modesSaved_ = false;
  bool modesChanged_ = false;
  bool restored_ = false;
  termios saved_{};
  termios program_{};
  // Two buffers, so that a handler always sees a whole one while the other is rewritten.
  std::array<Buffer, 2> buffers_{};
  std::atomic<int> current_{-1};
  // The bytes are out (a stop undid the picture) until the next ones are made ready: an ending
  // signal that waited for the continue must not undo it a second time (a second title pop).
  mutable std::atomic<bool> bytesOut_{false};
  mutable std::atomic<bool> titlePopped_{false};
  // Registered while the program's mode is on.
  const RestoreHook signalHook_{&TerminalRestore::onSignal, this};
};

// The program's mode derived from the modes found: a pure function, for tests.
termios programModeFrom(const termios& found);

}  // namespace platform
