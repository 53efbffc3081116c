#include "console/board_panel.h"

#include <algorithm>
#include <array>

#include "console/text_screen.h"

namespace console {

namespace {

using PanelCell = BoardPanel::PanelCell;
using Ink = BoardPanel::Ink;

constexpr std::string_view MOUSE_ON = "\x1b[?1000h";
constexpr std::string_view MOUSE_OFF = "\x1b[?1000l";
constexpr std::string_view COLORS_RESET = "\x1b[0m";

constexpr std::string_view LIT_SEGMENT = "█";
constexpr std::string_view UNLIT_SEGMENT = "░";
constexpr std::string_view LIT_LED = "●";
constexpr std::string_view UNLIT_LED = "○";
constexpr std::string_view PRESSED_FACE = "▓";
constexpr std::string_view TITLE = " LED board ";

// Every cell of the panel has the board's black behind it, whatever the terminal's own colours.
std::string_view sgrOf(Ink ink) {
  switch (ink) {
    case Ink::Frame:
    case Ink::Unlit:
    case Ink::Hint:
      return "\x1b[0;90;40m";
    case Ink::Label:
      return "\x1b[0;37;40m";
    case Ink::Title:
    case Ink::Value:
      return "\x1b[0;1;97;40m";
    case Ink::Lit:
      return "\x1b[0;1;91;40m";
    case Ink::Pressed:
      return "\x1b[0;1;93;40m";
  }
  return COLORS_RESET;
}

// Cells keep views of their glyphs, so text is cut from this table rather than from temporaries.
constexpr std::string_view PRINTABLE_ASCII =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

std::string_view asciiGlyph(char character) {
  const auto index = static_cast<std::size_t>(static_cast<unsigned char>(character) - ' ');
  return index < PRINTABLE_ASCII.size() ? PRINTABLE_ASCII.substr(index, 1) : PRINTABLE_ASCII.substr(0, 1);
}

// A panel-sized grid of cells being composed.
class Canvas {
 public:
  explicit Canvas(const PanelLayout& layout)
      : width_(layout.width), cells_(static_cast<std::size_t>(layout.width * layout.height), PanelCell{" ", Ink::Frame}) {}

  void put(int row, int column, std::string_view glyph, Ink ink) {
    cells_[static_cast<std::size_t>(row * width_ + column)] = PanelCell{glyph, ink};
  }
  void text(int row, int column, std::string_view ascii, Ink ink) {
    for (const char character : ascii) {
      put(row, column++, asciiGlyph(character), ink);
    }
  }
  void fill(int row, int column, int rows, int columns, std::string_view glyph, Ink ink) {
    for (int r = row; r < row + rows; ++r) {
      for (int c = column; c < column + columns; ++c) {
        put(r, c, glyph, ink);
      }
    }
  }
  std::vector<PanelCell> take() { return std::move(cells_); }

 private:
  int width_;
  std::vector<PanelCell> cells_;
};

void drawFrame(Canvas& canvas, const PanelLayout& layout) {
  const int right = layout.width - 1;
  const int bottom = layout.height - 1;
  canvas.fill(0, 1, 1, right - 1, "─", Ink::Frame);
  canvas.fill(bottom, 1, 1, right - 1, "─", Ink::Frame);
  canvas.fill(1, 0, bottom - 1, 1, "│", Ink::Frame);
  canvas.fill(1, right, bottom - 1, 1, "│", Ink::Frame);
  canvas.put(0, 0, "╭", Ink::Frame);
  canvas.put(0, right, "╮", Ink::Frame);
  canvas.put(bottom, 0, "╰", Ink::Frame);
  canvas.put(bottom, right, "╯", Ink::Frame);
  canvas.text(0, (layout.width - static_cast<int>(TITLE.size())) / 2, TITLE, Ink::Title);
}

// Each segment's block of cells inside the digit: row, column, rows, columns.
struct SegmentCells {
  int row;
  int column;
  int rows;
  int columns;
};
constexpr std::array<SegmentCells, 7> SEGMENT_CELLS{{
    {0, 2, 1, 4},  // a
    {1, 6, 2, 2},  // b
    {4, 6, 2, 2},  // c
    {6, 2, 1, 4},  // d
    {4, 0, 2, 2},  // e
    {1, 0, 2, 2},  // f
    {3, 2, 1, 4},  // g
}};

void drawDigit(Canvas& canvas, const PanelLayout& layout, std::uint8_t segments) {
  for (std::size_t segment = 0; segment < SEGMENT_CELLS.size(); ++segment) {
    const SegmentCells& cells = SEGMENT_CELLS[segment];
    const bool lit = (segments >> segment & 1) != 0;
    canvas.fill(layout.digitRow + cells.row, layout.digitColumn + cells.column, cells.rows, cells.columns,
                lit ? LIT_SEGMENT : UNLIT_SEGMENT, lit ? Ink::Lit : Ink::Unlit);
  }
}

void drawLeds(Canvas& canvas, const PanelLayout& layout, std::optional<std::uint8_t> data) {
  for (int line = 7; line >= 0; --line) {
    const int row = layout.ledRow + 7 - line;
    canvas.text(row, layout.ledColumn, "D", Ink::Label);
    canvas.put(row, layout.ledColumn + 1, asciiGlyph(static_cast<char>('0' + line)), Ink::Label);
    const bool lit = data && (*data >> line & 1) != 0;
    canvas.put(row, layout.ledColumn + LED_GAP, lit ? LIT_LED : UNLIT_LED, lit ? Ink::Lit : Ink::Unlit);
  }
}

void drawValue(Canvas& canvas, const PanelLayout& layout, std::optional<std::uint8_t> data) {
  const int row = layout.valueRow;
  const int column = layout.valueColumn;
  canvas.text(row, column, "value", Ink::Label);
  canvas.text(row + 1, column, "binary", Ink::Label);
  canvas.text(row, column + 13, "0x", Ink::Label);
  if (!data) {
    canvas.text(row, column + 9, "--", Ink::Unlit);
    canvas.text(row, column + 15, "--", Ink::Unlit);
    canvas.text(row + 1, column + 8, "---- ----", Ink::Unlit);
    return;
  }
  const int value = *data;
  constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string decimal = std::to_string(value);
  decimal.insert(0, 3 - decimal.size(), ' ');
  canvas.text(row, column + 8, decimal, Ink::Value);
  canvas.text(row, column + 15, std::string{HEX[static_cast<std::size_t>(value >> 4)], HEX[static_cast<std::size_t>(value & 15)]},
              Ink::Value);
  std::string bits;
  for (int line = 7; line >= 0; --line) {
    bits += (value >> line & 1) != 0 ? '1' : '0';
    if (line == 4) {
      bits += ' ';
    }
  }
  canvas.text(row + 1, column + 8, bits, Ink::Value);
}

void drawSwitch(Canvas& canvas, const PanelLayout& layout, bool pressed, bool mouseInput) {
  const int row = layout.switchRow;
  const int column = layout.switchColumn;
  const Ink box = pressed ? Ink::Pressed : Ink::Frame;
  canvas.text(row + 1, column, "S2", Ink::Title);
  canvas.put(row, column + 4, "╭", box);
  canvas.fill(row, column + 5, 1, 3, "─", box);
  canvas.put(row, column + 8, "╮", box);
  canvas.put(row + 1, column + 4, "│", box);
  canvas.fill(row + 1, column + 5, 1, 3, pressed ? PRESSED_FACE : " ", box);
  canvas.put(row + 1, column + 8, "│", box);
  canvas.put(row + 2, column + 4, "╰", box);
  canvas.fill(row + 2, column + 5, 1, 3, "─", box);
  canvas.put(row + 2, column + 8, "╯", box);
  canvas.text(row + 1, column + 11, pressed ? "PRESSED " : "released", pressed ? Ink::Pressed : Ink::Label);
  canvas.text(row + 2, column + 11, mouseInput ? "Space/click" : "Space", Ink::Hint);
}

void appendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// Blanks `count` cells in the current colours from (row, column) on; the cursor stays put.
void appendErase(std::string& out, int row, int column, int count) {
  appendMove(out, row, column);
  out += "\x1b[";
  out += std::to_string(count);
  out += 'X';
}

}  // namespace

std::optional<PanelPlacement> panelPlacement(TerminalSize size) {
  // A cell of gap next to the grid, and the terminal's last column is never written (no wrap).
  if (size.columns >= SCREEN_WIDTH + TALL_LAYOUT.width + 2 && size.rows >= TALL_LAYOUT.height) {
    const int spare = size.columns - SCREEN_WIDTH - TALL_LAYOUT.width;
    const int shownRows = std::min(size.rows, SCREEN_HEIGHT);
    return PanelPlacement{1 + std::max(0, (shownRows - TALL_LAYOUT.height) / 2),
                          SCREEN_WIDTH + 1 + std::min(2, spare / 2), TALL_LAYOUT};
  }
  if (size.rows >= SCREEN_HEIGHT + 1 + WIDE_LAYOUT.height && size.columns >= WIDE_LAYOUT.width + 1) {
    const int under = std::min(size.columns - 1, SCREEN_WIDTH);
    return PanelPlacement{SCREEN_HEIGHT + 2, 1 + std::max(0, (under - WIDE_LAYOUT.width) / 2), WIDE_LAYOUT};
  }
  return std::nullopt;
}

std::uint8_t digitSegments(std::uint8_t value) {
  // Bit 0 a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top left), g.
  static constexpr std::array<std::uint8_t, 16> SEGMENTS{0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                                         0x7F, 0x6F, 0, 0, 0, 0, 0, 0};
  return SEGMENTS[value & 0x0F];
}

std::vector<PanelCell> BoardPanel::compose(const PanelLayout& layout) {
  Canvas canvas(layout);
  const std::optional<std::uint8_t> data = board_.data();
  drawFrame(canvas, layout);
  drawDigit(canvas, layout, data ? digitSegments(*data) : 0);
  drawLeds(canvas, layout, data);
  drawValue(canvas, layout, data);
  drawSwitch(canvas, layout, board_.switchPressed(), mouseInput_);
  return canvas.take();
}

void BoardPanel::emitChanges(std::string& out, const PanelPlacement& placement, const std::vector<PanelCell>& picture) {
  const int width = placement.layout.width;
  std::string_view colors;
  for (int row = 0; row < placement.layout.height; ++row) {
    int column = 0;
    while (column < width) {
      const auto index = static_cast<std::size_t>(row * width + column);
      if (shown_[index] == picture[index]) {
        ++column;
        continue;
      }
      // One run of changed cells, written left to right from here.
      appendMove(out, placement.row + row, placement.column + column);
      while (column < width) {
        const auto at = static_cast<std::size_t>(row * width + column);
        if (shown_[at] == picture[at]) {
          break;
        }
        const std::string_view sgr = sgrOf(picture[at].ink);
        if (sgr != colors) {
          out += sgr;
          colors = sgr;
        }
        out += picture[at].glyph;
        shown_[at] = picture[at];
        ++column;
      }
    }
  }
  if (!colors.empty()) {
    out += COLORS_RESET;
  }
}

std::string BoardPanel::render(TerminalSize size, bool repaint) {
  if (rendering_) {
    return {};
  }
  rendering_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{rendering_};

  std::string out;
  const std::optional<PanelPlacement> placement = panelPlacement(size);
  if (shownAt_ && (repaint || placement != shownAt_)) {
    if (!repaint) {
      // The panel moves on a terminal that was not cleared: blank where it was, clipped to the
      // terminal so that a clamped cursor never lands in the grid.
      out += COLORS_RESET;
      const int columns = std::min(shownAt_->layout.width, size.columns - shownAt_->column + 1);
      for (int row = shownAt_->row; row < shownAt_->row + shownAt_->layout.height && row <= size.rows; ++row) {
        if (columns > 0) {
          appendErase(out, row, shownAt_->column, columns);
        }
      }
    }
    shownAt_.reset();
  }
  if (!placement) {
    if (mouseOn_) {
      out += MOUSE_OFF;
      mouseOn_ = false;
    }
    releaseMouseHold();  // no release report can come any more
    return out;
  }
  if (mouseInput_ && (!mouseOn_ || repaint)) {
    out += MOUSE_ON;
    mouseOn_ = true;
    mouseEverOn_ = true;
  }
  if (repaint && placement->column > SCREEN_WIDTH) {
    // A scroll of the text area moves whole rows, the panel's part too: blank what it left above.
    out += COLORS_RESET;
    for (int row = 1; row < placement->row; ++row) {
      appendErase(out, row, placement->column, placement->layout.width);
    }
  }
  const std::vector<PanelCell> picture = compose(placement->layout);
  if (!shownAt_) {
    shownAt_ = placement;
    shown_.assign(picture.size(), PanelCell{"", Ink::Frame});
  }
  emitChanges(out, *placement, picture);
  return out;
}

std::string BoardPanel::restoreSequence() const { return mouseEverOn_ ? std::string(MOUSE_OFF) : std::string(); }

std::optional<std::chrono::nanoseconds> BoardPanel::nextChange() {
  if (!shownAt_) {
    return std::nullopt;
  }
  return board_.pressEnds();
}

void BoardPanel::mouse(const MouseEvent& event) {
  if (!event.pressed) {
    releaseMouseHold();
    return;
  }
  // Buttons 1 to 3 only: the wheel reports presses that are never released.
  if (event.button < 1 || event.button > 3 || !onSwitch(event.row, event.column)) {
    return;
  }
  heldByMouse_ = true;
  board_.setHeld(true);
}

void BoardPanel::releaseMouseHold() {
  if (heldByMouse_) {
    heldByMouse_ = false;
    board_.setHeld(false);
  }
}

bool BoardPanel::onSwitch(int row, int column) const {
  if (!shownAt_ || !mouseOn_) {
    return false;
  }
  const int top = shownAt_->row + shownAt_->layout.switchRow;
  const int left = shownAt_->column + shownAt_->layout.switchColumn;
  return row >= top && row < top + SWITCH_HEIGHT && column >= left && column < left + SWITCH_WIDTH;
}

}  // namespace console
