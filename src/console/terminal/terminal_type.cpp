#include "console/terminal/terminal_type.h"

#include <cerrno>
#include <new>

// unibilium's header declares its functions without C linkage.
extern "C" {
#include <unibilium.h>
}

#include "runtime/printable_text.h"

namespace console {

TerminalEntry lookUpTerminalEntry(const char* term) {
  if (term == nullptr || *term == '\0') return {};
  errno = 0;
  unibi_term* entry = unibi_from_term(term);
  if (entry == nullptr) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return {};
  }
  struct Destroy {
    unibi_term* entry;
    ~Destroy() { unibi_destroy(entry); }
  } destroy{entry};
  const char* cursorAddress = unibi_get_str(entry, unibi_cursor_address);
  TerminalEntry found{true, cursorAddress != nullptr ? cursorAddress : "", {}};
  for (int i = unibi_string_begin_ + 1; i < unibi_string_end_; ++i) {
    const auto capability = static_cast<unibi_string>(i);
    const char* name = unibi_short_name_str(capability);
    const char* value = unibi_get_str(entry, capability);
    if (name != nullptr && name[0] == 'k' && value != nullptr) {
      found.keys.emplace_back(name, value);
    }
  }
  return found;
}

bool isAnsiCursorAddress(std::string_view cursorAddress) {
  // A padding delay ($<5> in vt100's) may follow the final H.
  if (const std::size_t padding = cursorAddress.rfind("$<"); padding != std::string_view::npos) {
    cursorAddress = cursorAddress.substr(0, padding);
  }
  return cursorAddress.starts_with("\x1b[") && cursorAddress.ends_with('H');
}

std::optional<std::string> terminalTypeProblem(const char* term, const TerminalEntry& entry) {
  const std::string_view name = term != nullptr ? term : "";
  if (name.empty()) {
    return "TERM is not set; ledboard needs the type of a terminal that can position the cursor, "
           "such as TERM=xterm-256color";
  }
  if (name == "dumb" || name == "unknown" ||
      (entry.found && !isAnsiCursorAddress(entry.cursorAddress))) {
    return "the terminal (TERM=" + runtime::shownValue(name) +
           ") cannot position the cursor the way ledboard does (ANSI); run ledboard in a "
           "terminal such as xterm, or set TERM to the terminal's name";
  }
  return std::nullopt;
}

}  // namespace console
