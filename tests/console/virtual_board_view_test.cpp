/*
 * Drives the virtual board's view on an emulated terminal with a fake clock. Typed bytes and mouse
 * events go in through the view's key listeners and show up as the board's switch state, while a
 * write to the board comes out as a terminal write as long as a drawing link exists. Each test
 * clears the screen first, so the panel placement and the write counts start from a drawn screen.
 */
#include "console/panel/virtual_board_view.h"

#include <gtest/gtest.h>

#include <chrono>

#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_view.h"
#include "machine/terminal_restore.h"
#include "support/console_with_panel.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"
#include "support/vterm_screen.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using testsupport::VtScreen;

// The view wired as the program wires it, on an emulated terminal.
struct ViewRig {
  // Members are built in this order, so the clock exists before the board, keyboard and terminal
  // made from it, and the view before the terminal view that takes its overlay.
  testsupport::FakeClock clock;
  VtScreen vt{110, 30};
  testsupport::RecordingTerminal terminal{clock, vt};
  machine::VirtualBoard board{clock};
  VirtualBoardView view{board, true};
  KeyListeners listeners = view.keyListeners();
  testsupport::FakeKeyboard keyboard{clock};
  TextScreen screen;
  TerminalDisplay display{110, 30};
  machine::TerminalRestore restore{-1, -1};
  TerminalView terminalView{terminal, display, restore, view.overlay()};
  Console console{screen, keyboard, terminalView};
};

TEST(VirtualBoardView, SpaceAndTheMouseOnTheSwitchPressItOtherKeysDoNot) {
  ViewRig rig;
  rig.console.clearScreen();
  rig.listeners.arrival("x");
  EXPECT_FALSE(rig.board.switchPressed());
  rig.listeners.arrival(" ");
  EXPECT_TRUE(rig.board.switchPressed());
  EXPECT_EQ(rig.board.nextTimedChange(), machine::SPACE_PRESS_TIME);
  // Advancing by exactly the press time is enough: at that instant the press is already over, with
  // no further key.
  rig.clock.advance(machine::SPACE_PRESS_TIME);
  EXPECT_FALSE(rig.board.switchPressed());

  // The panel is shown once the screen is drawn: a button going down on its switch holds S2.
  const PanelPlacement at = *rig.view.panel().placement();
  // The switch's row and column are offsets within the panel, so the panel's own position is
  // added.
  const MouseEvent down{1, true, at.row + at.layout.switchRow, at.column + at.layout.switchColumn};
  rig.listeners.mouse(down);
  EXPECT_TRUE(rig.board.switchPressed());
  rig.listeners.mouse({0, false, down.row, down.column});
  EXPECT_FALSE(rig.board.switchPressed());
}

TEST(VirtualBoardView, BoardChangesAreDrawnOnlyWhileTheLinkLives) {
  ViewRig rig;
  rig.console.clearScreen();
  std::size_t before = rig.terminal.writes.size();
  {
    const VirtualBoardView::DrawingLink link(rig.view, rig.console);
    rig.board.writeData(3);
    EXPECT_EQ(rig.terminal.writes.size(), before + 1) << "a change is drawn at once";
  }
  before = rig.terminal.writes.size();
  rig.board.writeData(4);
  EXPECT_EQ(rig.terminal.writes.size(), before) << "no one is told once the link is gone";
}

}  // namespace
}  // namespace console
