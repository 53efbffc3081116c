// The screen and the board panel under failing allocations: whichever allocation of an operation
// fails, what the terminal shows stays known, so that the next operation draws it right.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "console/panel/board_panel.h"
#include "console/screen/cp437.h"
#include "support/console_with_panel.h"
#include "support/replaced_new.h"

// operator new fails once, at the allocation a test chooses. Replaced here only: this binary
// holds no other test.
namespace {

std::atomic<long> allocationsBeforeFailure{-1};  // negative: none fails
std::atomic<bool> allocationFailed{false};

void* allocate(std::size_t size) noexcept {
  if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0) {
    allocationFailed = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace testsupport {
void* allocateForNew(std::size_t size) noexcept { return allocate(size); }
void releaseForDelete(void* pointer) noexcept { std::free(pointer); }
}  // namespace testsupport

namespace console {
namespace {

// Runs `operation` with its allocation number `index` (from 0) failing; true when it did fail.
bool runFailingAt(long index, const std::function<void()>& operation) {
  allocationFailed = false;
  allocationsBeforeFailure = index;
  try {
    operation();
  } catch (const std::bad_alloc&) {
  }
  allocationsBeforeFailure = -1;
  return allocationFailed;
}

// The terminal's palette index of a PC colour number.
int terminalIndexOf(int pcColor) {
  constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ANSI[pcColor % 8] + (pcColor & 8);
}

// The emulated terminal shows the screen's model in the grid and the board's picture where the
// panel says it stands.
::testing::AssertionResult showsModelAndBoard(const testsupport::ConsoleWithPanel& rig) {
  for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
    for (int column = 1; column <= SCREEN_WIDTH; ++column) {
      const Cell& cell = rig.screen.cell(row, column);
      const testsupport::VtCell shown = rig.vt.cell(row, column);
      if (shown.text != glyphUtf8(cell.character) || shown.foreground != terminalIndexOf(cell.attribute & 15) ||
          shown.background != terminalIndexOf((cell.attribute >> 4) & 7)) {
        return ::testing::AssertionFailure() << "grid cell " << row << "," << column << " shows '" << shown.text << "' fg " << shown.foreground << " bg " << shown.background << ", the model '" << glyphUtf8(cell.character) << "' attribute " << int{cell.attribute};
      }
    }
  }
  const TerminalSize size{rig.vt.columns(), rig.vt.rows()};
  const std::optional<PanelPlacement> at = rig.panel.placement();
  if (at != boardPlacement(size)) {
    return ::testing::AssertionFailure() << "the panel is not where it belongs";
  }
  const platform::VirtualBoard& board = rig.board;
  const std::vector<TerminalCell> picture =
      composeBoard(BoardState{board.data(), board.switchPressed(), true}, at->layout).cells;
  for (int row = 0; row < at->layout.height; ++row) {
    for (int column = 0; column < at->layout.width; ++column) {
      const TerminalCell& want = picture[static_cast<std::size_t>(row * at->layout.width + column)];
      const testsupport::VtCell shown = rig.vt.cell(at->row + row, at->column + column);
      if (shown.text != want.glyph || shown.foreground != want.ink.foreground ||
          shown.background != want.ink.background) {
        return ::testing::AssertionFailure() << "panel cell " << row << "," << column << " shows '" << shown.text
                                             << "' instead of '" << want.glyph << "'";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

using Step = std::function<void(testsupport::ConsoleWithPanel&)>;

TEST(FailingAllocation, EveryFailureLeavesTheScreenAndThePanelToBeDrawnRight) {
  const std::vector<Step> steps = {
      [](auto& rig) { rig.console.setColors(15, 1); },
      [](auto& rig) { rig.console.clearScreen(); },  // the first paint of both
      [](auto& rig) { rig.console.printLine("COUNTER PROGRAM"); },
      [](auto& rig) { rig.board.writeData(7); },
      [](auto& rig) { rig.board.setHeld(true); },
      [](auto& rig) {
        for (int line = 0; line < 30; ++line) {
          rig.console.printLine("line " + std::to_string(line));  // scrolled: a repaint beside the panel
        }
      },
      [](auto& rig) { rig.board.writeData(0x42); },
  };
  for (std::size_t failing = 0; failing < steps.size(); ++failing) {
    for (long index = 0;; ++index) {
      testsupport::ConsoleWithPanel rig;
      rig.view.showTitle("ledboard: the hint");
      for (std::size_t step = 0; step < failing; ++step) {
        steps[step](rig);
      }
      const bool failed = runFailingAt(index, [&] { steps[failing](rig); });
      // What follows draws whatever the failure left undone.
      rig.board.writeData(9);
      rig.console.printText("!");
      ASSERT_TRUE(showsModelAndBoard(rig)) << "step " << failing << ", allocation " << index << " failing";
      ASSERT_EQ(rig.vt.title(), "ledboard: the hint") << "step " << failing << ", allocation " << index;
      if (!failed) {
        break;  // the step made fewer allocations than that
      }
    }
  }
}

TEST(FailingAllocation, APanelRenderThatFailsChangesNothing) {
  for (long index = 0;; ++index) {
    testsupport::FakeClock clock;
    platform::VirtualBoard board{clock};
    BoardPanel panel{board};
    panel.setMouseInput(true);
    board.writeData(3);
    CellWriter writer(110);
    std::string out = "before";
    const bool failed = runFailingAt(index, [&] { panel.render(out, writer, {110, 30}, false); });
    if (!failed) {
      break;
    }
    EXPECT_EQ(out, "before") << index;
    EXPECT_FALSE(panel.placement()) << index;
    EXPECT_FALSE(panel.nextChange()) << index;
    // The next render draws the whole panel, from a writer that still knows nothing.
    testsupport::VtScreen vt(110, 30);
    std::string again;
    panel.render(again, writer, {110, 30}, false);
    vt.feed(again);
    ASSERT_TRUE(panel.placement()) << index;
    EXPECT_EQ(vt.cell(panel.placement()->row, panel.placement()->column).text, "╭") << index;
    EXPECT_EQ(again.rfind("\x1b[?1000h", 0), 0u) << index;
  }
}

}  // namespace
}  // namespace console
