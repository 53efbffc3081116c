// Fuzzes the text screen and its terminal renderer: any sequence of the six operations, with
// any bytes to print and any single-precision value (NaN and infinities included), from any
// output position in any colours, the terminal resized now and then.
//
// After every operation: the output position is in range (row 1 to 25, column 1 to 81); the
// attribute follows from the colours; row 25 changed only by clearScreen, a code 12, or printing
// that started on it; and two emulated terminals (libvterm) fed with the renderer's bytes show
// the model's cells in the model's colours, one 80 x 25, the other of a fuzzed size, with the
// cursor hidden and nothing drawn outside the grid. At the end the restore sequence shows the
// cursor at the output position.
#include <fuzzer/FuzzedDataProvider.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/screen/cp437.h"
#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"

namespace {

using console::SCREEN_HEIGHT;
using console::SCREEN_WIDTH;

[[noreturn]] void fail(const char* what, int row = 0, int column = 0) {
  std::fprintf(stderr, "invariant broken: %s (row %d, column %d)\n", what, row, column);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

struct Size {
  int columns;
  int rows;
};

constexpr std::array<Size, 10> SIZES = {{{80, 25}, {100, 30}, {81, 26}, {79, 24}, {60, 20},
                                         {132, 50}, {40, 12}, {80, 24}, {2, 2}, {1, 1}}};

// The terminal's palette index of a PC colour: the PC numbers blue-green-red, the terminal
// red-green-blue; 8 to 15 are the bright half of the palette.
int paletteIndex(int pcColor) {
  constexpr std::array<int, 8> TERMINAL_OF_PC = {0, 4, 2, 6, 1, 5, 3, 7};
  return TERMINAL_OF_PC[static_cast<std::size_t>(pcColor % 8)] + (pcColor & 8);
}

// libvterm's palette index of a colour, -1 for the terminal's default.
int indexOf(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -2;
}

// An emulated terminal of some size showing the screen through its own renderer. The checks
// read libvterm's cells directly and skip coverage instrumentation: they run thousands of times
// per input and are not what is being explored.
class Terminal {
 public:
  explicit Terminal(Size size) : display(size.columns, size.rows), size_(size) {
    vt_ = vterm_new(size.rows, size.columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) {
        static_cast<Terminal*>(user)->cursorVisible_ = value->boolean != 0;
      }
      return 1;
    };
    callbacks.movecursor = [](VTermPos pos, VTermPos, int, void* user) {
      static_cast<Terminal*>(user)->cursor_ = pos;
      return 1;
    };
    callbacks.damage = [](VTermRect rect, void* user) {
      auto& dirty = static_cast<Terminal*>(user)->dirtyRows_;
      for (int row = std::max(rect.start_row, 0); row < rect.end_row && row < static_cast<int>(dirty.size()); ++row) {
        dirty[static_cast<std::size_t>(row)] = true;
      }
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
    dirtyRows_.assign(static_cast<std::size_t>(size.rows), true);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void resize(Size size) {
    size_ = size;
    vterm_set_size(vt_, size.rows, size.columns);
    display.resize(size.columns, size.rows);
    dirtyRows_.assign(static_cast<std::size_t>(size.rows), true);
  }

  void show(const console::TextScreen& screen, const console::TextScreen::Damage& damage) {
    feed(display.render(screen, damage));
  }

  // Every visible cell of the grid as the model has it; every other cell blank in the
  // terminal's own colours; the cursor hidden. A row that changed neither in the model nor in
  // the terminal since the last look still agrees, so only the others are read.
  __attribute__((no_sanitize("coverage"))) void checkShows(const console::TextScreen& screen) {
    check(!cursorVisible_, "the cursor shows while the program runs");
    for (int row = 1; row <= size_.rows; ++row) {
      bool changed = dirtyRows_[static_cast<std::size_t>(row - 1)];
      dirtyRows_[static_cast<std::size_t>(row - 1)] = false;
      if (row <= SCREEN_HEIGHT) {
        // A row's cells lie side by side (an std::array), so the row compares in one go.
        auto& seen = seenModel_[static_cast<std::size_t>(row - 1)];
        const console::Cell* cells = &screen.cell(row, 1);
        if (std::memcmp(seen.data(), cells, sizeof seen) != 0) {
          std::memcpy(seen.data(), cells, sizeof seen);
          changed = true;
        }
      }
      if (!changed) {
        continue;
      }
      for (int column = 1; column <= size_.columns; ++column) {
        VTermScreenCell shown;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &shown);
        const char32_t character = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        const bool single = shown.chars[0] == 0 || shown.chars[1] == 0;
        const int foreground = indexOf(shown.fg, true);
        const int background = indexOf(shown.bg, false);
        if (row > SCREEN_HEIGHT || column > SCREEN_WIDTH) {
          if (character != U' ' || background != -1) {
            fail("a cell outside the grid was drawn on", row, column);
          }
          continue;
        }
        const console::Cell& cell = screen.cell(row, column);
        if (!single || character != console::glyphCodePoint(cell.character)) {
          fail("a cell shows another character than the model's", row, column);
        }
        if (foreground != paletteIndex(cell.attribute & 0x0F) ||
            background != paletteIndex((cell.attribute >> 4) & 0x07) ||
            (shown.attrs.blink != 0) != ((cell.attribute & 0x80) != 0)) {
          fail("a cell shows other colours than the model's", row, column);
        }
      }
    }
  }

  void checkRestore(const console::TextScreen& screen) {
    std::string restore;
    display.appendRestoreSequence(restore, screen);
    feed(restore);
    check(cursorVisible_, "the restore sequence leaves the cursor hidden");
    const int row = std::clamp(screen.cursorRow(), 1, size_.rows);
    const int column = std::clamp(screen.cursorColumn(), 1, std::min(size_.columns, SCREEN_WIDTH));
    // Past column 1 the restore bytes end with a line end, so that the shell's prompt starts a line
    // of its own; on the last row that scrolls, and the cursor stays on it.
    const int wantRow = column > 1 ? std::min(row + 1, size_.rows) : row;
    check(cursor_.row + 1 == wantRow && cursor_.col == (column > 1 ? 0 : column - 1),
          "the restored cursor is not at the output position, or the start of the line below it");
  }

  console::TerminalDisplay display;

 private:
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  Size size_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  VTermPos cursor_{0, 0};
  std::vector<bool> dirtyRows_;  // rows libvterm changed since the last look; all at first
  std::array<std::array<console::Cell, SCREEN_WIDTH>, SCREEN_HEIGHT> seenModel_{};  // at the last look
};

std::array<console::Cell, SCREEN_WIDTH> bottomRow(const console::TextScreen& screen) {
  std::array<console::Cell, SCREEN_WIDTH> row{};
  for (int column = 1; column <= SCREEN_WIDTH; ++column) {
    row[static_cast<std::size_t>(column - 1)] = screen.cell(SCREEN_HEIGHT, column);
  }
  return row;
}

float pickNumber(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return static_cast<float>(data.ConsumeIntegralInRange(-20, 20));
    case 1:
      return data.ConsumeFloatingPoint<float>();
    default: {
      // Any bit pattern: NaNs with payloads, infinities, subnormals, negative zero.
      const auto bits = data.ConsumeIntegral<std::uint32_t>();
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

// Text biased towards the codes that move the output position.
std::string pickText(FuzzedDataProvider& data) {
  if (data.ConsumeBool()) {
    return data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 200));
  }
  constexpr std::array<char, 14> CONTROL = {7, 8, 9, 10, 11, 12, 13, 27, 28, 29, 30, 31, 0, 32};
  std::string text;
  const int length = data.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < length; ++i) {
    text += CONTROL[data.ConsumeIntegralInRange<std::size_t>(0, CONTROL.size() - 1)];
  }
  return text;
}

std::optional<int> maybe(FuzzedDataProvider& data, bool given, int low, int high) {
  if (!given) {
    return std::nullopt;
  }
  return data.ConsumeIntegralInRange(low, high);
}

}  // namespace

// The renderer writes glyphUtf8 and the checks compare code points: the two must agree.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int code = 0; code < 256; ++code) {
    VTermScreenCell decoded{};
    VTerm* vt = vterm_new(1, 2);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const std::string_view glyph = console::glyphUtf8(static_cast<std::uint8_t>(code));
    vterm_input_write(vt, glyph.data(), glyph.size());
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &decoded);
    const char32_t shown = decoded.chars[0] == 0 ? U' ' : decoded.chars[0];
    check(shown == console::glyphCodePoint(static_cast<std::uint8_t>(code)), "glyphUtf8 is not the glyph's UTF-8");
    vterm_free(vt);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  console::TextScreen screen;
  Terminal standard({80, 25});
  Terminal other(SIZES[data.ConsumeIntegralInRange<std::size_t>(0, SIZES.size() - 1)]);

  for (int step = 0; step < 32 && data.remaining_bytes() > 0; ++step) {
    const auto rowBefore = bottomRow(screen);
    const bool startedOnRow25 = screen.cursorRow() == SCREEN_HEIGHT;
    bool mayChangeRow25 = startedOnRow25;
    switch (data.ConsumeIntegralInRange(0, 6)) {
      case 0:
        screen.clearScreen();
        mayChangeRow25 = true;
        break;
      case 1: {
        const int form = data.ConsumeIntegralInRange(0, 2);  // both, foreground only, background only
        screen.setColors(maybe(data, form != 2, 0, 31), maybe(data, form != 1, 0, 15));
        break;
      }
      case 2: {
        const int form = data.ConsumeIntegralInRange(0, 2);
        screen.moveCursor(maybe(data, form != 2, 1, SCREEN_HEIGHT), maybe(data, form != 1, 1, SCREEN_WIDTH));
        break;
      }
      case 3:
      case 4: {
        const std::string text = pickText(data);
        mayChangeRow25 = mayChangeRow25 || text.find('\x0c') != std::string::npos;
        if (data.ConsumeBool()) {
          screen.printText(text);
        } else {
          screen.printLine(text);
        }
        break;
      }
      case 5:
        screen.printNumber(pickNumber(data));
        break;
      default:
        other.resize(SIZES[data.ConsumeIntegralInRange<std::size_t>(0, SIZES.size() - 1)]);
    }

    check(screen.cursorRow() >= 1 && screen.cursorRow() <= SCREEN_HEIGHT, "the output row is out of range");
    check(screen.cursorColumn() >= 1 && screen.cursorColumn() <= console::PENDING_WRAP_COLUMN,
          "the output column is out of range");
    check(screen.attribute() == console::attributeFor(screen.foreground(), screen.background()),
          "the attribute does not follow from the colours");
    check(mayChangeRow25 || bottomRow(screen) == rowBefore, "row 25 changed without reason");

    const console::TextScreen::Damage damage = screen.takeDamage();
    standard.show(screen, damage);
    other.show(screen, damage);
    standard.checkShows(screen);
    other.checkShows(screen);
  }
  standard.checkRestore(screen);
  other.checkRestore(screen);
  return 0;
}
