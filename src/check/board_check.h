// The wiring check: the data lines lit one at a time, then all, none and the digits 0 to 9, at a
// pace a person can follow, with what each step should light and S2 as read now; on its own
// screen, or as one line per step when standard output is redirected. The program's second
// user of the console and the board, ended through the same frame as the modes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check/switch_count.h"
#include "check/walk.h"
#include "console/console.h"
#include "platform/board.h"
#include "platform/board_lines.h"
#include "platform/clock.h"
#include "runtime/port_io.h"

namespace check {

inline constexpr std::chrono::milliseconds STEP_PACE{500};

struct CheckSettings {
  std::chrono::nanoseconds pace = STEP_PACE;  // how long each step stays
  bool lineByLine = false;  // one line per step instead of the screen (standard output redirected)
  bool keys = true;         // keys are read (standard input is the terminal)
  bool once = false;        // ends after one walk, as a script's check does
};

class BoardCheck {
 public:
  // `board` is the one behind `ports`; `lines` and `boardName` say what it is.
  BoardCheck(console::Console& console, runtime::PortIo& ports, platform::Board& board, platform::Clock& clock,
             const platform::BoardLines& lines, std::string boardName, CheckSettings settings)
      : console_(console),
        ports_(ports),
        board_(board),
        clock_(clock),
        lines_(lines),
        boardName_(std::move(boardName)),
        settings_(settings) {}
  ~BoardCheck();
  BoardCheck(const BoardCheck&) = delete;
  BoardCheck& operator=(const BoardCheck&) = delete;

  // Walks until Esc, q or Ctrl+C (or after one walk when so set), then leaves the data lines as
  // the board found them, or at 255 where it cannot tell. Never returns: it ends through
  // endProgram or a run-time error, the lines put back on every exit that passes here.
  [[noreturn]] void run();

 private:
  enum class Walking { ON, PAUSED, HELD };
  static constexpr int SCREEN_ROWS = 24;  // the text area: row 25 is never written

  [[noreturn]] void walk();
  void enterStep(std::size_t step);
  void leaveStep();
  // True when the key ends the check.
  bool handleKey(const console::KeyString& key);
  void readSwitch();
  std::string switchText() const;
  void draw();
  void putRow(int row, const std::string& text, int foreground);
  void putDataBack(std::uint8_t value);

  console::Console& console_;
  runtime::PortIo& ports_;
  platform::Board& board_;
  platform::Clock& clock_;
  const platform::BoardLines& lines_;
  std::string boardName_;
  CheckSettings settings_;

  std::size_t step_ = 0;
  std::chrono::nanoseconds stepEnd_{};
  Walking walking_ = Walking::ON;
  std::optional<SwitchCount> count_;
  bool listening_ = false;  // the board tells each change of S2
  std::array<std::string, SCREEN_ROWS> shown_;  // each row's text as drawn, its colour first
  bool drawn_ = false;
  // What the screen was last drawn from, so that a read that changed nothing composes nothing
  // (a parallel port is polled every millisecond).
  struct Shown {
    std::size_t step;
    Walking walking;
    bool pressed;
    int presses;
    int bounces;
    std::optional<std::chrono::nanoseconds> lastPress;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::optional<Shown> drawnFrom_;
};

}  // namespace check
