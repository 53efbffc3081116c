// The console drawing on an emulated terminal, with the virtual board's panel beside the screen.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/panel/board_panel.h"
#include "console/panel/board_view.h"
#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_io.h"
#include "console/terminal/terminal_view.h"
#include "platform/terminal_restore.h"
#include "platform/virtual_board.h"
#include "platform/wait.h"
#include "runtime/run_time_error.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"
#include "support/vterm_screen.h"

namespace testsupport {

// A terminal that keeps every write, with the moment it came, and shows it on an emulator; or,
// once lost, fails every write.
class RecordingTerminal final : public console::TerminalIo {
 public:
  RecordingTerminal(FakeClock& clock, VtScreen& vt) : clock_(clock), vt_(vt) {}
  void write(std::string_view bytes) override {
    if (lost) {
      throw runtime::TerminalLost{};
    }
    vt_.feed(bytes);  // first: a real terminal gets the bytes even when keeping them fails
    writes.push_back({clock_.monotonic(), std::string(bytes)});
  }
  std::string readAvailable() override { return {}; }
  std::optional<console::TerminalSize> size() override { return console::TerminalSize{vt_.columns(), vt_.rows()}; }
  int inputFd() const override { return -1; }

  struct Write {
    std::chrono::nanoseconds at;
    std::string bytes;
  };
  std::vector<Write> writes;
  bool lost = false;  // every write ends as a hang-up does

 private:
  FakeClock& clock_;
  VtScreen& vt_;
};

// Wired as the program wires it, through the board's view (mouse input on): each change of the
// board redraws the panel at once.
class ConsoleWithPanel {
 public:
  // `restoreFd`: where the restore bytes go when put back (-1: nowhere).
  explicit ConsoleWithPanel(console::TerminalSize size = {110, 30}, int restoreFd = -1)
      : vt(size.columns, size.rows), display(size.columns, size.rows), restore(-1, restoreFd) {}

  FakeClock clock;
  VtScreen vt;
  RecordingTerminal terminal{clock, vt};
  FakeKeyboard keyboard{clock};
  console::TextScreen screen;
  console::TerminalDisplay display;
  platform::VirtualBoard board{clock};
  console::BoardView boardView{&board, nullptr, {}, true};
  console::BoardPanel& panel = *boardView.panel();
  platform::TerminalRestore restore;  // the restore bytes kept, the modes left alone
  console::TerminalView view{terminal, display, restore, boardView.overlay()};
  platform::Wait wait{clock};
  console::Console console{screen, keyboard, wait, view};
  console::BoardView::RedrawOnChange redraw{boardView, console};
};

}  // namespace testsupport
