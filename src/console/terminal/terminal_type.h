// Whether TERM names a terminal that ledboard can draw on, judged by its terminfo entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console {

// What this machine's terminfo says of a terminal type.
struct TerminalEntry {
  bool found = false;         // false: the type is unknown here (common over SSH)
  std::string cursorAddress;  // the entry's cursor addressing (cup); empty when it has none
  // The keys it describes, by their short capability names ("kf1", "kcbt"), with what they send.
  std::vector<std::pair<std::string, std::string>> keys;
};

// Reads the entry of `term` (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the system's directories).
// Throws std::bad_alloc when memory runs out while it is read, rather than taking the entry for
// missing.
TerminalEntry lookUpTerminalEntry(const char* term);

// Whether a cursor addressing string is the ANSI one that the display sends (ESC [ row ; col H).
bool isAnsiCursorAddress(std::string_view cursorAddress);

// Nothing when ledboard can draw on the terminal; else the start-up message. Refused: TERM
// unset or empty, "dumb", "unknown", and a type whose entry lacks ANSI cursor addressing (vt52,
// adm3a). A type that terminfo does not know is taken to be ANSI, as most terminals are.
std::optional<std::string> terminalTypeProblem(const char* term, const TerminalEntry& entry);

}  // namespace console
