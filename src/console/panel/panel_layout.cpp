/*
 * Places the board by trying beside the grid, then below it, then the one-line strip; the first
 * that fits wins.
 */
#include "console/panel/panel_layout.h"

#include <algorithm>

#include "console/screen/text_screen.h"

namespace console {

std::optional<PanelPlacement> panelPlacement(TerminalSize size) {
  // A cell of gap next to the grid, and the terminal's last column is never written (no wrap).
  if (size.columns >= SCREEN_WIDTH + TALL_LAYOUT.width + 2 && size.rows >= TALL_LAYOUT.height) {
    // At 108 columns spare is 2, so the panel starts at column 82 and ends at 107, leaving 81 and
    // 108 blank.
    const int spare = size.columns - SCREEN_WIDTH - TALL_LAYOUT.width;
    const int shownRows = std::min(size.rows, SCREEN_HEIGHT);
    return PanelPlacement{1 + std::max(0, (shownRows - TALL_LAYOUT.height) / 2),
                          SCREEN_WIDTH + 1 + std::min(2, spare / 2), TALL_LAYOUT};
  }
  if (size.rows >= SCREEN_HEIGHT + 1 + WIDE_LAYOUT.height && size.columns >= WIDE_LAYOUT.width + 1) {
    // Centred under the grid, not the whole terminal: at 100 columns under is 80 and the panel
    // starts at column 17.
    const int under = std::min(size.columns - 1, SCREEN_WIDTH);
    return PanelPlacement{SCREEN_HEIGHT + 2, 1 + std::max(0, (under - WIDE_LAYOUT.width) / 2), WIDE_LAYOUT};
  }
  return std::nullopt;
}

std::optional<PanelPlacement> boardPlacement(TerminalSize size) {
  if (auto panel = panelPlacement(size)) {
    return panel;
  }
  if (size.rows > SCREEN_HEIGHT && size.columns >= STRIP_WIDTH + 1) {
    // At the minimum 68 columns under is 67, so the strip fills columns 1 to 67.
    const int under = std::min(size.columns - 1, SCREEN_WIDTH);
    return PanelPlacement{SCREEN_HEIGHT + 1, 1 + (under - STRIP_WIDTH) / 2, STRIP_LAYOUT};
  }
  return std::nullopt;
}

}  // namespace console
