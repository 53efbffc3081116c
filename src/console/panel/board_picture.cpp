#include "console/panel/board_picture.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace console {

namespace {

constexpr std::string_view LIT_SEGMENT = "█";
constexpr std::string_view UNLIT_SEGMENT = "░";
constexpr std::string_view LIT_LED = "●";
constexpr std::string_view UNLIT_LED = "○";
constexpr std::string_view PRESSED_FACE = "▓";
constexpr std::string_view CUT_MARK = "…";

// Every cell of the board has its black behind it, whatever the terminal's own colours.
constexpr std::uint8_t BLACK = 0;
constexpr Ink FRAME_INK{8, BLACK, false, false};  // also what is unlit, and hints
constexpr Ink LABEL_INK{7, BLACK, false, false};
constexpr Ink TITLE_INK{15, BLACK, true, false};  // also the value
constexpr Ink LIT_INK{9, BLACK, true, false};
constexpr Ink PRESSED_INK{11, BLACK, true, false};

// Cells keep views of their glyphs, so text is cut from this table rather than from temporaries.
constexpr std::string_view PRINTABLE_ASCII =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

std::string_view asciiGlyph(char character) {
  const auto index = static_cast<std::size_t>(static_cast<unsigned char>(character) - ' ');
  return index < PRINTABLE_ASCII.size() ? PRINTABLE_ASCII.substr(index, 1) : PRINTABLE_ASCII.substr(0, 1);
}

// A grid of cells being composed, blank on the board's black to begin with.
class Canvas {
 public:
  explicit Canvas(const PanelLayout& layout)
      : width_(layout.width),
        cells_(static_cast<std::size_t>(layout.width * layout.height), TerminalCell{" ", FRAME_INK}) {}

  void put(int row, int column, std::string_view glyph, const Ink& ink) {
    cells_[static_cast<std::size_t>(row * width_ + column)] = TerminalCell{glyph, ink};
    if (gathering_) {
      gather(row, column);
    }
  }
  // The cells put from here to takeBox() are gathered into the smallest box that holds them all.
  void startBox() {
    gathering_ = true;
    box_.reset();
  }
  std::optional<CellBox> takeBox() {
    gathering_ = false;
    return box_;
  }
  // Returns the column after the text.
  int text(int row, int column, std::string_view ascii, const Ink& ink) {
    for (const char character : ascii) {
      put(row, column++, asciiGlyph(character), ink);
    }
    return column;
  }
  // At most `room` cells of `ascii`, its end given way to "…" when it has more. Returns the
  // column after it.
  int cutText(int row, int column, std::string_view ascii, std::size_t room, const Ink& ink) {
    if (ascii.size() <= room) {
      return text(row, column, ascii, ink);
    }
    column = text(row, column, ascii.substr(0, room - 1), ink);
    put(row, column, CUT_MARK, ink);
    return column + 1;
  }
  void fill(int row, int column, int rows, int columns, std::string_view glyph, const Ink& ink) {
    for (int r = row; r < row + rows; ++r) {
      for (int c = column; c < column + columns; ++c) {
        put(r, c, glyph, ink);
      }
    }
  }
  std::vector<TerminalCell> take() { return std::move(cells_); }

 private:
  void gather(int row, int column) {
    if (!box_) {
      box_ = CellBox{row, column, 1, 1};
      return;
    }
    const int bottom = std::max(box_->row + box_->rows, row + 1);
    const int right = std::max(box_->column + box_->columns, column + 1);
    box_->row = std::min(box_->row, row);
    box_->column = std::min(box_->column, column);
    box_->rows = bottom - box_->row;
    box_->columns = right - box_->column;
  }

  int width_;
  std::vector<TerminalCell> cells_;
  bool gathering_ = false;
  std::optional<CellBox> box_;
};

void drawFrame(Canvas& canvas, const PanelLayout& layout, std::string_view title) {
  const int right = layout.width - 1;
  const int bottom = layout.height - 1;
  canvas.fill(0, 1, 1, right - 1, "─", FRAME_INK);
  canvas.fill(bottom, 1, 1, right - 1, "─", FRAME_INK);
  canvas.fill(1, 0, bottom - 1, 1, "│", FRAME_INK);
  canvas.fill(1, right, bottom - 1, 1, "│", FRAME_INK);
  canvas.put(0, 0, "╭", FRAME_INK);
  canvas.put(0, right, "╮", FRAME_INK);
  canvas.put(bottom, 0, "╰", FRAME_INK);
  canvas.put(bottom, right, "╯", FRAME_INK);
  // A blank either side of the title, and a line of the frame either side of those.
  const std::size_t room = static_cast<std::size_t>(layout.width - 4);
  const int shown = static_cast<int>(std::min(title.size(), room)) + 2;
  const int column = (layout.width - shown) / 2;
  canvas.put(0, column, " ", TITLE_INK);
  canvas.put(0, canvas.cutText(0, column + 1, title, room, TITLE_INK), " ", TITLE_INK);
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
                lit ? LIT_SEGMENT : UNLIT_SEGMENT, lit ? LIT_INK : FRAME_INK);
  }
}

void drawLeds(Canvas& canvas, const PanelLayout& layout, std::optional<std::uint8_t> data) {
  for (int line = 7; line >= 0; --line) {
    const int row = layout.ledRow + 7 - line;
    canvas.text(row, layout.ledColumn, "D", LABEL_INK);
    canvas.put(row, layout.ledColumn + 1, asciiGlyph(static_cast<char>('0' + line)), LABEL_INK);
    const bool lit = data && (*data >> line & 1) != 0;
    canvas.put(row, layout.ledColumn + LED_GAP, lit ? LIT_LED : UNLIT_LED, lit ? LIT_INK : FRAME_INK);
  }
}

void drawValue(Canvas& canvas, const PanelLayout& layout, std::optional<std::uint8_t> data) {
  const int row = layout.valueRow;
  const int column = layout.valueColumn;
  canvas.text(row, column, "value", LABEL_INK);
  canvas.text(row + 1, column, "binary", LABEL_INK);
  canvas.text(row, column + 13, "0x", LABEL_INK);
  if (!data) {
    canvas.text(row, column + 9, "--", FRAME_INK);
    canvas.text(row, column + 15, "--", FRAME_INK);
    canvas.text(row + 1, column + 8, "---- ----", FRAME_INK);
    return;
  }
  const int value = *data;
  constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string decimal = std::to_string(value);
  decimal.insert(0, 3 - decimal.size(), ' ');
  canvas.text(row, column + 8, decimal, TITLE_INK);
  canvas.text(row, column + 15, std::string{HEX[static_cast<std::size_t>(value >> 4)], HEX[static_cast<std::size_t>(value & 15)]},
              TITLE_INK);
  std::string bits;
  for (int line = 7; line >= 0; --line) {
    bits += (value >> line & 1) != 0 ? '1' : '0';
    if (line == 4) {
      bits += ' ';
    }
  }
  canvas.text(row + 1, column + 8, bits, TITLE_INK);
}

// The words for S2's state, all as wide as "released".
std::string_view switchWords(const BoardState& state) {
  return state.switchUnread ? "not read" : state.switchPressed ? "PRESSED " : "released";
}

// Only the button's face and its words change with the switch: a press costs few bytes. While
// the program ignores the switch, all of it is dim, and "wait" says why a press does nothing (on
// a real board, why what it shows may be old).
void drawSwitch(Canvas& canvas, const PanelLayout& layout, const BoardState& state) {
  const int row = layout.switchRow;
  const int column = layout.switchColumn;
  const bool pressed = state.switchPressed && !state.switchUnread;
  const bool dim = state.switchIgnored;
  canvas.text(row, column + 11, dim ? "wait" : "    ", LABEL_INK);
  canvas.text(row + 1, column, "S2", dim ? FRAME_INK : TITLE_INK);
  canvas.put(row, column + 4, "╭", FRAME_INK);
  canvas.fill(row, column + 5, 1, 3, "─", FRAME_INK);
  canvas.put(row, column + 8, "╮", FRAME_INK);
  canvas.put(row + 1, column + 4, "│", FRAME_INK);
  canvas.fill(row + 1, column + 5, 1, 3, pressed ? PRESSED_FACE : " ", pressed && !dim ? PRESSED_INK : FRAME_INK);
  canvas.put(row + 1, column + 8, "│", FRAME_INK);
  canvas.put(row + 2, column + 4, "╰", FRAME_INK);
  canvas.fill(row + 2, column + 5, 1, 3, "─", FRAME_INK);
  canvas.put(row + 2, column + 8, "╯", FRAME_INK);
  canvas.text(row + 1, column + 11, switchWords(state),
              dim || state.switchUnread ? FRAME_INK : pressed ? PRESSED_INK : LABEL_INK);
  canvas.text(row + 2, column + 11, state.mirrored ? "as read" : state.mouseInput ? "Space/click" : "Space", FRAME_INK);
}

// The strip's "D7", its eight LEDs, "D0" and the digit, from `column` on; gives the digit's column.
int drawStripData(Canvas& canvas, const BoardState& state, int column) {
  column = canvas.text(0, column, "D7", LABEL_INK) + 1;
  for (int line = 7; line >= 0; --line) {
    const bool lit = state.data && (*state.data >> line & 1) != 0;
    canvas.put(0, column++, lit ? LIT_LED : UNLIT_LED, lit ? LIT_INK : FRAME_INK);
  }
  column = canvas.text(0, column + 1, "D0", LABEL_INK) + 2;
  column = canvas.text(0, column, "digit", LABEL_INK) + 1;
  // The digit as the decoder shows it: blank for 10 to 15 and before the first write.
  const bool digitShown = state.data && (*state.data & 0x0F) <= 9;
  canvas.put(0, column, digitShown ? asciiGlyph(static_cast<char>('0' + (*state.data & 0x0F))) : " ", LIT_INK);
  return column;
}

// A real board's strip: its title where the virtual board's strip has its name, and no hint, as
// nothing here presses S2.
void drawMirroredStrip(Canvas& canvas, const BoardState& state, std::string_view title) {
  canvas.cutText(0, 1, title, TITLE_SHOWN_WHOLE, TITLE_INK);
  int column = drawStripData(canvas, state, 1 + static_cast<int>(TITLE_SHOWN_WHOLE) + 2);
  const bool dim = state.switchIgnored;
  const bool pressed = state.switchPressed && !state.switchUnread;
  column = canvas.text(0, column + 3, "S2", dim ? FRAME_INK : TITLE_INK) + 1;
  column = canvas.text(0, column, switchWords(state),
                       dim || state.switchUnread ? FRAME_INK : pressed ? PRESSED_INK : LABEL_INK) +
           2;
  if (dim) {
    canvas.text(0, column, "wait", LABEL_INK);
  }
}

void drawStrip(Canvas& canvas, const BoardState& state) {
  int column = drawStripData(canvas, state, canvas.text(0, 1, "LED board", TITLE_INK) + 2);
  const bool dim = state.switchIgnored;
  column = canvas.text(0, column + 3, "S2", dim ? FRAME_INK : TITLE_INK) + 1;
  column = canvas.text(0, column, state.switchPressed ? "PRESSED " : "released",
                       dim ? FRAME_INK : state.switchPressed ? PRESSED_INK : LABEL_INK) +
           2;
  // The hint gives way to the reason a press does nothing, in the same width.
  canvas.text(0, column, dim ? "wait: S2 ignored" : "Space presses S2", LABEL_INK);
}

}  // namespace

std::uint8_t digitSegments(std::uint8_t value) {
  // Bit 0 a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top left), g.
  static constexpr std::array<std::uint8_t, 16> SEGMENTS{0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                                         0x7F, 0x6F, 0, 0, 0, 0, 0, 0};
  return SEGMENTS[value & 0x0F];
}

BoardPicture composeBoard(const BoardState& state, const PanelLayout& layout, std::string_view title) {
  Canvas canvas(layout);
  if (layout.kind == LayoutKind::Strip) {
    if (state.mirrored) {
      drawMirroredStrip(canvas, state, title);
    } else {
      drawStrip(canvas, state);
    }
    return BoardPicture{canvas.take(), std::nullopt};
  }
  drawFrame(canvas, layout, title);
  drawDigit(canvas, layout, state.data ? digitSegments(*state.data) : 0);
  drawLeds(canvas, layout, state.data);
  drawValue(canvas, layout, state.data);
  // The mouse's target is what the switch draws, so that the two cannot drift apart.
  canvas.startBox();
  drawSwitch(canvas, layout, state);
  std::optional<CellBox> switchBox = canvas.takeBox();
  return BoardPicture{canvas.take(), switchBox};
}

}  // namespace console
