#include "console/panel/board_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_view.h"
#include "platform/board.h"
#include "platform/terminal_restore.h"
#include "runtime/board_mirror.h"
#include "runtime/port_io.h"
#include "runtime/run_time_error.h"
#include "support/console_with_panel.h"
#include "support/fake_board.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"
#include "support/vterm_screen.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using testsupport::VtScreen;

// The view wired as the program wires it, on an emulated terminal.
struct ViewRig {
  testsupport::FakeClock clock;
  VtScreen vt{110, 30};
  testsupport::RecordingTerminal terminal{clock, vt};
  platform::VirtualBoard board{clock};
  BoardView view{&board, nullptr, {}, true};
  KeyListeners listeners = view.keyListeners();
  testsupport::FakeKeyboard keyboard{clock};
  TextScreen screen;
  TerminalDisplay display{110, 30};
  platform::TerminalRestore restore{-1, -1};
  TerminalView terminalView{terminal, display, restore, view.overlay()};
  platform::Wait wait{clock};
  Console console{screen, keyboard, wait, terminalView};
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The panel of a view that has one; a view without throws, which fails the test.
BoardPanel& panelOf(BoardView& view) {
  BoardPanel* panel = view.panel();
  if (panel == nullptr) throw std::logic_error("the board view has no panel");
  return *panel;
}

// The terminal's row that tells whether S2 is pressed.
std::string switchLine(const testsupport::ConsoleWithPanel& rig) {
  const PanelPlacement at = *rig.panel.placement();
  return rig.vt.rowText(at.row + at.layout.switchRow + 1);
}

TEST(BoardView, SpaceAndTheMouseOnTheSwitchPressItOtherKeysDoNot) {
  ViewRig rig;
  rig.console.clearScreen();
  rig.listeners.arrival("x");
  EXPECT_FALSE(rig.board.switchPressed());
  rig.listeners.arrival(" ");
  EXPECT_TRUE(rig.board.switchPressed());
  EXPECT_EQ(rig.board.nextTimedChange(), SPACE_PRESS_TIME);
  rig.clock.advance(SPACE_PRESS_TIME);
  EXPECT_FALSE(rig.board.switchPressed());

  // The panel is shown once the screen is drawn: a button going down on its switch holds S2.
  const PanelPlacement at = *panelOf(rig.view).placement();
  const MouseEvent down{1, true, at.row + at.layout.switchRow, at.column + at.layout.switchColumn};
  rig.listeners.mouse(down);
  EXPECT_TRUE(rig.board.switchPressed());
  rig.listeners.mouse({0, false, down.row, down.column});
  EXPECT_FALSE(rig.board.switchPressed());
}

TEST(BoardView, BoardChangesAreDrawnOnlyWhileItsRedrawOnChangeLives) {
  ViewRig rig;
  rig.console.clearScreen();
  std::size_t before = rig.terminal.writes.size();
  {
    const BoardView::RedrawOnChange redraw(rig.view, rig.console);
    rig.board.writeData(3);
    EXPECT_EQ(rig.terminal.writes.size(), before + 1) << "a change is drawn at once";
  }
  before = rig.terminal.writes.size();
  rig.board.writeData(4);
  EXPECT_EQ(rig.terminal.writes.size(), before) << "no one is told once the redraw is gone";
}

TEST(BoardView, WithNoBoardToShowItHasNothingToListenDrawOrLink) {
  ViewRig rig;  // its console, for the redraw
  BoardView view(nullptr, nullptr, {}, true);
  EXPECT_FALSE(view.keyListeners().arrival);
  EXPECT_FALSE(view.keyListeners().mouse);
  EXPECT_EQ(view.panel(), nullptr);
  EXPECT_FALSE(view.overlay().mayDrawBesideGrid({200, 60})) << "the screen may scroll the terminal";
  std::string out;
  CellWriter writer(200);
  view.overlay().render(out, writer, {200, 60}, true);
  EXPECT_EQ(out, "");
  const BoardView::RedrawOnChange redraw(view, rig.console);
}

// A real board's view wired as the program wires it: the ports feed the mirror, whose panel is
// drawn on an emulated terminal.
struct MirrorRig {
  testsupport::FakeClock clock;
  VtScreen vt{110, 30};
  testsupport::RecordingTerminal terminal{clock, vt};
  testsupport::FakeBoard board;
  runtime::BoardMirror mirror;
  BoardView view{nullptr, &mirror, "parallel port parport0", true};
  testsupport::FakeKeyboard keyboard{clock};
  TextScreen screen;
  TerminalDisplay display{110, 30};
  platform::TerminalRestore restore{-1, -1};
  TerminalView terminalView{terminal, display, restore, view.overlay()};
  platform::Wait wait{clock};
  Console console{screen, keyboard, wait, terminalView};
  BoardView::RedrawOnChange redraw{view, console};
  runtime::PortIo ports{board, clock, nullptr, &mirror};

  std::string panelRow(int row) {
    const PanelPlacement at = *panelOf(view).placement();
    std::string text;
    for (int column = 0; column < at.layout.width; ++column) text += vt.cell(at.row + row, at.column + column).text;
    return text;
  }
  std::string switchLine() { return panelRow(panelOf(view).placement()->layout.switchRow + 1); }
  std::string allWrites() const {
    std::string bytes;
    for (const auto& write : terminal.writes) bytes += write.bytes;
    return bytes;
  }
};

TEST(BoardView, ARealBoardsPanelShowsWhatThePortsWroteAndReadAndPressesNothing) {
  MirrorRig rig;
  std::uint8_t status = platform::STATUS_RELEASED;
  rig.board.status = [&status] { return status; };
  EXPECT_FALSE(rig.view.keyListeners().arrival) << "Space stays a key";
  EXPECT_FALSE(rig.view.keyListeners().mouse);
  rig.console.clearScreen();
  ASSERT_NE(panelOf(rig.view).placement(), std::nullopt);
  EXPECT_TRUE(contains(rig.panelRow(0), " parallel port parport0 ")) << rig.panelRow(0);
  EXPECT_TRUE(contains(rig.switchLine(), "not read")) << rig.switchLine();

  std::size_t before = rig.terminal.writes.size();
  rig.ports.portOut(runtime::DATA_PORT, 5);
  EXPECT_EQ(rig.terminal.writes.size(), before + 1) << "a write is drawn at once, in one write";
  EXPECT_TRUE(contains(rig.panelRow(panelOf(rig.view).placement()->layout.valueRow), "5")) << rig.panelRow(2);
  before = rig.terminal.writes.size();
  rig.ports.portOut(runtime::DATA_PORT, 5);
  EXPECT_EQ(rig.terminal.writes.size(), before) << "the same byte again changes nothing shown";

  // The millisecond reads: only a read that finds S2 changed draws.
  before = rig.terminal.writes.size();
  for (int read = 0; read < 1000; ++read) (void)rig.ports.portIn(runtime::STATUS_PORT);
  EXPECT_EQ(rig.terminal.writes.size(), before + 1);
  EXPECT_TRUE(contains(rig.switchLine(), "released")) << rig.switchLine();
  status = platform::STATUS_PRESSED;
  for (int read = 0; read < 1000; ++read) (void)rig.ports.portIn(runtime::STATUS_PORT);
  EXPECT_EQ(rig.terminal.writes.size(), before + 2);
  EXPECT_TRUE(contains(rig.switchLine(), "PRESSED")) << rig.switchLine();
  EXPECT_TRUE(contains(rig.switchLine(), "▓")) << rig.switchLine();

  // A click on S2 presses nothing, and the terminal was never asked for mouse reports.
  const PanelPlacement at = *panelOf(rig.view).placement();
  panelOf(rig.view).mouse({1, true, at.row + at.layout.switchRow + 1, at.column + at.layout.switchColumn + 6});
  status = platform::STATUS_RELEASED;
  EXPECT_EQ(rig.ports.portIn(runtime::STATUS_PORT), platform::STATUS_RELEASED);
  EXPECT_FALSE(contains(rig.allWrites(), "\x1b[?1000h"));
  EXPECT_FALSE(panelOf(rig.view).nextChange()) << "nothing changes but through the ports";
}

// The program's loop around the switch: read it (port 889), then wait for a change. A read
// never draws; each wait draws the end of a timed press when it comes, or at once when it came
// while nothing drew.
TEST(ConsoleWithPanel, AReadOfTheSwitchNeverDrawsTheWaitsDrawTheEndOfAPress) {
  using Step = std::function<void(testsupport::ConsoleWithPanel&)>;
  struct Case {
    const char* wait;
    Step before;  // before the press
    Step run;
  };
  const Step nothing = [](auto&) {};
  const Case cases[] = {
      {"switch wait", nothing, [](auto& rig) { rig.console.awaitChange(rig.board); }},
      {"key wait", nothing,
       [](auto& rig) {
         rig.keyboard.type("x", rig.clock.monotonic() + 1s);
         (void)rig.console.waitKey();
       }},
      // A pause after a pause, whose start draws nothing: the switch is shown ignored already.
      {"pause", [](auto& rig) { rig.console.pause(0s); }, [](auto& rig) { rig.console.pause(500ms); }},
  };
  for (const Case& c : cases) {
    testsupport::ConsoleWithPanel rig;
    rig.console.clearScreen();
    c.before(rig);
    rig.board.pressFor(SPACE_PRESS_TIME);
    rig.clock.advance(1s);  // the press ran out while nothing drew
    const std::size_t before = rig.terminal.writes.size();
    EXPECT_EQ(rig.board.readStatus(), platform::STATUS_RELEASED) << c.wait;
    EXPECT_EQ(rig.terminal.writes.size(), before) << c.wait << ": a read of the switch drew";
    EXPECT_TRUE(contains(switchLine(rig), "PRESSED")) << c.wait << ": " << switchLine(rig);
    c.run(rig);
    ASSERT_GT(rig.terminal.writes.size(), before) << c.wait << ": the end of the press is never drawn";
    EXPECT_EQ(rig.terminal.writes[before].at, 1s) << c.wait << ": drawn late";
    EXPECT_TRUE(contains(switchLine(rig), "released")) << c.wait << ": " << switchLine(rig);
    EXPECT_FALSE(rig.panel.nextChange()) << c.wait << ": nothing left to draw";
  }

  // A switch wait that starts before the end wakes for it and draws it then.
  testsupport::ConsoleWithPanel rig;
  rig.console.clearScreen();
  rig.board.pressFor(SPACE_PRESS_TIME);
  const std::size_t before = rig.terminal.writes.size();
  rig.console.awaitChange(rig.board);
  ASSERT_EQ(rig.terminal.writes.size(), before + 1);
  EXPECT_EQ(rig.terminal.writes.back().at, SPACE_PRESS_TIME);
  EXPECT_TRUE(contains(switchLine(rig), "released")) << switchLine(rig);
  EXPECT_EQ(rig.board.readStatus(), platform::STATUS_RELEASED);
  EXPECT_EQ(rig.terminal.writes.size(), before + 1) << "the read after it draws nothing";
}

TEST(ConsoleWithPanel, ALookAtTheSwitchOnALostTerminalDoesNotEndTheProgram) {
  testsupport::ConsoleWithPanel rig;
  rig.console.clearScreen();
  rig.board.pressFor(SPACE_PRESS_TIME);
  rig.terminal.lost = true;
  rig.clock.advance(SPACE_PRESS_TIME);
  EXPECT_NO_THROW((void)rig.board.readStatus());
  // The wait is where the hang-up shows, as it does for every paint the frame handles.
  EXPECT_THROW(rig.console.awaitChange(rig.board), runtime::TerminalLost);
}

}  // namespace
}  // namespace console
