// A real terminal emulator (libvterm) fed with bytes, read back cell by cell.
#pragma once

#include <vterm.h>

#include "utf8.h"

#include <array>
#include <string>
#include <string_view>

namespace testsupport {

struct VtCell {
  std::string text;     // UTF-8; a space for an empty cell
  int foreground = -1;  // palette index 0-15, -1 for the terminal's default
  int background = -1;
  bool blink = false;
};

class VtScreen {
 public:
  VtScreen(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) {
        static_cast<VtScreen*>(user)->cursorVisible_ = value->boolean != 0;
      }
      if (prop == VTERM_PROP_TITLE) {
        // Kept without allocating: the renderer's tests make allocations fail, and an exception
        // must not cut short what libvterm is being fed.
        auto& title = static_cast<VtScreen*>(user)->title_;
        const std::string_view text = value->string != nullptr ? value->string : "";
        title.length = text.copy(title.chars.data(), title.chars.size());
      }
      return 1;
    };
    callbacks.movecursor = [](VTermPos pos, VTermPos, int, void* user) {
      static_cast<VtScreen*>(user)->cursor_ = pos;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtScreen() { vterm_free(vt_); }
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    bytesFed_ += bytes.size();
  }
  void resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
  }

  // 1-based row and column.
  VtCell cell(int row, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    VtCell cell;
    if (raw.chars[0] == 0) {
      cell.text = " ";
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
        appendUtf8(cell.text, raw.chars[i]);
      }
    }
    cell.foreground = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg) ? -1
                      : VTERM_COLOR_IS_INDEXED(&raw.fg) ? raw.fg.indexed.idx : -2;
    cell.background = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg) ? -1
                      : VTERM_COLOR_IS_INDEXED(&raw.bg) ? raw.bg.indexed.idx : -2;
    cell.blink = raw.attrs.blink != 0;
    return cell;
  }
  std::string rowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
      text += cell(row, column).text;
    }
    return text;
  }
  bool cursorVisible() const { return cursorVisible_; }
  // The window title as last set (OSC 0 or 2); empty before any. libvterm keeps no title stack.
  std::string title() const { return std::string(title_.chars.data(), title_.length); }
  int cursorRow() const { return cursor_.row + 1; }
  int cursorColumn() const { return cursor_.col + 1; }
  std::size_t bytesFed() const { return bytesFed_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  bool cursorVisible_ = true;
  struct {
    std::array<char, 256> chars{};
    std::size_t length = 0;
  } title_;
  VTermPos cursor_{0, 0};
  std::size_t bytesFed_ = 0;
};

}  // namespace testsupport
