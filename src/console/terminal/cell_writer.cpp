#include "console/terminal/cell_writer.h"

namespace console {

namespace {

constexpr int MIN_BLANK_RUN = 6;  // shorter runs of blanks are cheaper written than erased
constexpr int MAX_GAP_REPRINT = 4;

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

bool isPlainAscii(std::string_view glyph) {
  return glyph.size() == 1 && glyph[0] >= 32 && glyph[0] < 127;
}

void addParameter(std::string& params, int code) {
  if (!params.empty()) {
    params += ';';
  }
  appendNumber(params, code);
}

int foregroundCode(std::uint8_t color) {
  if (color == Ink::TERMINAL_COLOR) {
    return 39;
  }
  return color < 8 ? 30 + color : 90 + color - 8;
}

int backgroundCode(std::uint8_t color) { return color == Ink::TERMINAL_COLOR ? 49 : 40 + color; }

// The parameters that set `ink` after a reset.
std::string freshParameters(const Ink& ink) {
  std::string params = "0";
  if (ink.bold) {
    addParameter(params, 1);
  }
  if (ink.foreground != Ink::TERMINAL_COLOR) {
    addParameter(params, foregroundCode(ink.foreground));
  }
  if (ink.background != Ink::TERMINAL_COLOR) {
    addParameter(params, backgroundCode(ink.background));
  }
  if (ink.blink) {
    addParameter(params, 5);
  }
  return params;
}

// The parameters that change only what differs from `from` to `to`.
std::string changedParameters(const Ink& from, const Ink& to) {
  std::string params;
  if (to.bold != from.bold) {
    addParameter(params, to.bold ? 1 : 22);
  }
  if (to.foreground != from.foreground) {
    addParameter(params, foregroundCode(to.foreground));
  }
  if (to.background != from.background) {
    addParameter(params, backgroundCode(to.background));
  }
  if (to.blink != from.blink) {
    addParameter(params, to.blink ? 5 : 25);
  }
  return params;
}

}  // namespace

void CellWriter::cursorMovedTo(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorKnown_ = true;
}

void CellWriter::writeRun(std::string& out, int row, int column, std::span<const TerminalCell> wanted,
                          std::span<TerminalCell> shown) {
  const auto count = static_cast<int>(wanted.size());
  int at = 0;
  while (at < count) {
    if (shown[static_cast<std::size_t>(at)] == wanted[static_cast<std::size_t>(at)]) {
      ++at;
      continue;
    }
    moveTo(out, row, column + at, column, wanted, shown);
    const TerminalCell& cell = wanted[static_cast<std::size_t>(at)];
    const TerminalCell blank{" ", cell.ink};
    int blanks = 0;
    while (at + blanks < count && wanted[static_cast<std::size_t>(at + blanks)] == blank) {
      ++blanks;
    }
    setInk(out, cell.ink);
    if (blanks >= MIN_BLANK_RUN) {
      erase(out, blanks);
      for (int k = 0; k < blanks; ++k) {
        shown[static_cast<std::size_t>(at + k)] = blank;
      }
      at += blanks;
      continue;  // the erase leaves the cursor where it was; the next move accounts for it
    }
    out += cell.glyph;
    shown[static_cast<std::size_t>(at)] = cell;
    ++cursorColumn_;
    if (cursorColumn_ > columns_) {
      cursorKnown_ = false;  // the terminal's own pending wrap: position it afresh next time
    }
    ++at;
  }
}

void CellWriter::moveTo(std::string& out, int row, int column, int runColumn, std::span<const TerminalCell> wanted,
                        std::span<const TerminalCell> shown) {
  if (cursorKnown_ && cursorRow_ == row) {
    if (cursorColumn_ == column) {
      return;
    }
    const int gap = column - cursorColumn_;
    if (gap > 0 && gap <= MAX_GAP_REPRINT && cursorColumn_ >= runColumn && inkKnown_) {
      // A few unchanged cells in the current ink cost less reprinted than skipped.
      bool reprint = true;
      for (int c = cursorColumn_; c < column && reprint; ++c) {
        const auto index = static_cast<std::size_t>(c - runColumn);
        reprint = shown[index] == wanted[index] && wanted[index].ink == ink_ && isPlainAscii(wanted[index].glyph);
      }
      if (reprint) {
        for (int c = cursorColumn_; c < column; ++c) {
          out += wanted[static_cast<std::size_t>(c - runColumn)].glyph;
        }
        cursorColumn_ = column;
        return;
      }
    }
    if (column == 1) {
      out += '\r';
      cursorColumn_ = 1;
      return;
    }
    if (gap > 0) {
      out += "\x1b[";
      if (gap > 1) {
        appendNumber(out, gap);
      }
      out += 'C';
      cursorColumn_ = column;
      return;
    }
  }
  jumpTo(out, row, column);
}

void CellWriter::jumpTo(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
  cursorMovedTo(row, column);
}

void CellWriter::setInk(std::string& out, const Ink& ink) {
  if (inkKnown_ && ink == ink_) {
    return;
  }
  if (ink == Ink{}) {
    out += "\x1b[0m";
  } else {
    std::string params = freshParameters(ink);
    if (inkKnown_ && ink_ != Ink{}) {
      std::string changed = changedParameters(ink_, ink);
      if (changed.size() <= params.size()) {
        params = std::move(changed);
      }
    }
    out += "\x1b[";
    out += params;
    out += 'm';
  }
  ink_ = ink;
  inkKnown_ = true;
}

void CellWriter::appendResetTo(std::string& out, int row, std::optional<int> column) {
  out += "\x1b[r\x1b[0m\x1b[";
  appendNumber(out, row);
  if (column) {
    out += ';';
    appendNumber(out, *column);
  }
  out += 'H';
}

void CellWriter::appendEraseRows(std::string& out, int rows) {
  out += "\x1b[K";
  for (int row = 1; row < rows; ++row) {
    out += "\x1b[B\x1b[K";
  }
}

void CellWriter::erase(std::string& out, int count) {
  out += "\x1b[";
  appendNumber(out, count);
  out += 'X';
}

}  // namespace console
