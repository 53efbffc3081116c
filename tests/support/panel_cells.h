// The board's panel read back from a terminal's cells, whichever terminal the test reads: the
// digit's lit segments and the LEDs' states, from where the panel's layout puts them.
#pragma once

#include <string>

#include "console/panel/board_panel.h"

namespace testsupport {

// A cell as the panel's readers see it: its text and its foreground's palette index.
struct PanelCell {
  std::string text;
  int colour;
};

inline constexpr int PANEL_LIT = 9;  // bright red
inline constexpr int PANEL_DIM = 8;  // dark grey

// One cell inside each of the digit's segments, from the digit's top left.
struct SegmentProbe {
  char name;
  int row;
  int column;
};
inline constexpr SegmentProbe SEGMENT_PROBES[] = {{'a', 0, 3}, {'b', 1, 7}, {'c', 4, 7}, {'d', 6, 3},
                                                  {'e', 4, 0}, {'f', 1, 0}, {'g', 3, 3}};

// `reader.panelCell(row, column)` gives the cell at that place of the panel, from its top left.
template <class Reader>
std::string litSegments(const console::PanelLayout& layout, const Reader& reader) {
  std::string lit;
  for (const SegmentProbe& probe : SEGMENT_PROBES) {
    const PanelCell segment = reader.panelCell(layout.digitRow + probe.row, layout.digitColumn + probe.column);
    if (segment.text == "█" && segment.colour == PANEL_LIT) lit += probe.name;
  }
  return lit;
}

// The segments shown neither lit nor dim.
template <class Reader>
std::string unclearSegments(const console::PanelLayout& layout, const Reader& reader) {
  std::string unclear;
  for (const SegmentProbe& probe : SEGMENT_PROBES) {
    const PanelCell segment = reader.panelCell(layout.digitRow + probe.row, layout.digitColumn + probe.column);
    if (!(segment.text == "█" && segment.colour == PANEL_LIT) && segment.colour != PANEL_DIM) unclear += probe.name;
  }
  return unclear;
}

// D7 to D0: '1' lit, '0' unlit; '?' for anything else or a wrong label.
template <class Reader>
std::string ledStates(const console::PanelLayout& layout, const Reader& reader) {
  std::string states;
  for (int line = 7; line >= 0; --line) {
    const int row = layout.ledRow + 7 - line;
    const PanelCell led = reader.panelCell(row, layout.ledColumn + console::LED_GAP);
    const bool labelled =
        reader.panelCell(row, layout.ledColumn).text + reader.panelCell(row, layout.ledColumn + 1).text ==
        "D" + std::to_string(line);
    states += !labelled                                    ? '?'
              : led.text == "●" && led.colour == PANEL_LIT ? '1'
              : led.text == "○" && led.colour == PANEL_DIM ? '0'
                                                           : '?';
  }
  return states;
}

}  // namespace testsupport
