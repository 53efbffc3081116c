#include "console/terminal/window_title.h"

#include <array>

// unibilium's header declares its functions without C linkage.
extern "C" {
#include <unibilium.h>
}

#include "runtime/printable_text.h"

namespace console {

namespace {

// Terminal type families that show a title, as the first part of TERM (up to "-" or ".").
constexpr std::array<std::string_view, 21> TITLED_FAMILIES{
    "xterm", "screen", "tmux", "vte", "gnome", "konsole", "kitty", "foot", "alacritty", "rxvt", "urxvt",
    "st", "stterm", "wezterm", "contour", "putty", "mlterm", "Eterm", "aterm", "mintty", "terminology",
};

std::string_view family(std::string_view term) {
  return term.substr(0, term.find_first_of("-."));
}

}  // namespace

bool showsWindowTitle(std::string_view term, std::string_view toStatusLine) {
  if (term.empty()) return false;
  for (const std::string_view titled : TITLED_FAMILIES) {
    if (family(term) == titled) return true;
  }
  return toStatusLine.starts_with("\x1b]");
}

std::string lookUpStatusLine(const char* term) {
  if (term == nullptr || *term == '\0') return {};
  unibi_term* entry = unibi_from_term(term);
  if (entry == nullptr) return {};
  const char* toStatusLine = unibi_get_str(entry, unibi_to_status_line);
  std::string found = toStatusLine != nullptr ? toStatusLine : "";
  unibi_destroy(entry);
  return found;
}

TitleHints titleHints(bool virtualBoard, std::string_view boardName) {
  if (virtualBoard) {
    return {"ledboard: C, D or R to start; Space presses S2; Esc ends a mode", "Space presses S2; Esc ends ledboard"};
  }
  const std::string board = "; board: " + std::string(boardName);
  return {"ledboard: C, D or R to start; press S2 on the board; Esc ends a mode" + board,
          "press S2 on the board; Esc ends ledboard" + board};
}

std::string checkTitleHint(std::string_view boardName) {
  return "Right, Left step; P pauses; 0-7 hold a line; Esc ends; ledboard checking " + std::string(boardName);
}

std::string titleShowBytes(std::string_view hint) { return "\x1b[22;0t" + titleChangeBytes(hint); }

std::string titleChangeBytes(std::string_view hint) { return "\x1b]2;" + runtime::printableText(hint) + "\x1b\\"; }

}  // namespace console
