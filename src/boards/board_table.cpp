#include "boards/board_table.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <string_view>

#include "boards/firmata/firmata_row.h"
#include "boards/gpio/gpio_row.h"
#include "boards/parport/parport_row.h"
#include "boards/virtual/virtual_board_row.h"
#include "runtime/printable_text.h"
#include "runtime/spelling.h"

namespace boards {
namespace {

// A new kind of board adds its row here. The rows' hints are asked in this order too, the first
// that answers speaking: a serial device's link, judged by where it lies, before a chip's name.
const BoardRow* const ROWS[] = {
    &VIRTUAL_BOARD_ROW,
    &PARALLEL_PORT_ROW,
    &FIRMATA_ROW,
    &GPIO_BOARD_ROW,
};

// The order a reader meets the kinds in, from the board needing nothing to the one on the network.
const BoardRow* const SHOWN_ROWS[] = {
    &VIRTUAL_BOARD_ROW,
    &PARALLEL_PORT_ROW,
    &GPIO_BOARD_ROW,
    &FIRMATA_ROW,
};

// Where an absolute path leads through its symbolic links (a udev name such as /dev/arduino),
// a few links deep; the value itself when it is no link.
std::string linkTarget(std::string_view value) {
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::string(value);
  constexpr int MOST_LINKS = 8;
  for (int link = 0; link < MOST_LINKS; ++link) {
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
  }
  return path.string();
}

// A value that is some row's device written in a form no row reads as meant: that row's
// message. A link is judged by the node it leads to, and named as the user wrote it.
std::optional<std::string> formHintFor(std::string_view value, const std::string& quoted, bool onCommandLine) {
  const std::string node = linkTarget(value);
  const UserValue given{value, quoted, node, onCommandLine};
  for (const BoardRow* row : ROWS) {
    if (row->formHint == nullptr) continue;
    if (auto message = row->formHint(given)) return message;
  }
  return std::nullopt;
}

std::string lowered(std::string_view text) {
  std::string low(text);
  for (char& c : low) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return low;
}

// The value with blanks around it dropped and its row's keyword in small letters: "GPIO" is
// gpio, " Firmata:/dev/ttyACM0" is firmata:/dev/ttyACM0. What follows a keyword keeps its case.
std::string tidied(std::string_view value) {
  constexpr std::string_view BLANKS = " \t";
  const std::size_t first = value.find_first_not_of(BLANKS);
  value = first == std::string_view::npos ? std::string_view() : value.substr(first, value.find_last_not_of(BLANKS) - first + 1);
  const std::string low = lowered(value);
  for (const BoardRow* row : ROWS) {
    const std::string_view keyword = row->keyword;
    if (keyword.empty()) continue;
    if (low == keyword) return std::string(keyword);
    if (row->prefixed && low.size() > keyword.size() && low.starts_with(keyword) && low[keyword.size()] == ':') {
      return std::string(keyword) + std::string(value.substr(keyword.size()));
    }
  }
  return std::string(value);
}

// The value a user who wrote `value` most likely meant, or nothing when none is close.
std::optional<std::string> nearestForm(std::string_view value) {
  const std::size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    // A misspelt prefix: the rest is kept as written.
    const std::string_view head = value.substr(0, colon);
    for (const BoardRow* row : ROWS) {
      if (row->prefixed && runtime::isTypoOf(head, row->keyword))
        return std::string(row->keyword) + std::string(value.substr(colon));
    }
    return std::nullopt;
  }
  for (const BoardRow* row : ROWS) {
    if (row->nearest == nullptr) continue;
    if (auto meant = row->nearest(value)) return meant;
  }
  return std::nullopt;
}

std::string quotedVariable(std::string_view value) { return "LEDBOARD_PORT=\"" + runtime::shownValue(value) + "\""; }

}  // namespace

std::span<const BoardRow* const> boardTable() { return ROWS; }

std::span<const BoardRow* const> shownBoardRows() { return SHOWN_ROWS; }

std::vector<BoardForm> boardForms() {
  std::vector<BoardForm> forms;
  for (const BoardRow* row : SHOWN_ROWS) forms.insert(forms.end(), row->helpForms.begin(), row->helpForms.end());
  return forms;
}

std::variant<BoardOpener, std::string> parseBoardValue(const char* value) {
  const std::string text = tidied(value == nullptr ? std::string_view() : std::string_view(value));
  if (auto hint = formHintFor(text, quotedVariable(text), false)) return std::move(*hint);
  for (const BoardRow* row : ROWS) {
    if (row->recognises(text)) return row->parse(text);
  }
  std::string message = quotedVariable(text) + " names no board";
  if (const auto meant = nearestForm(text)) message += "; did you mean \"" + runtime::shownValue(*meant) + "\"?";
  return message + " (ledboard --help lists the forms, ledboard --list-ports the boards here)";
}

std::optional<std::string> boardArgumentHint(std::string_view argument) {
  const std::string quoted = "'" + runtime::shownValue(argument) + "'";
  if (auto hint = formHintFor(argument, quoted, true)) return hint;
  const std::string text = tidied(argument);
  if (text.empty()) return std::nullopt;
  for (const BoardRow* row : ROWS) {
    if (row->recognises(text)) return quoted + " names a board: write ledboard --port " + runtime::shownValue(argument);
  }
  if (const auto meant = nearestForm(text)) {
    return quoted + " is no argument; for a board write ledboard --port " + runtime::shownValue(*meant);
  }
  return std::nullopt;
}

BoardOpening openBoard(const char* value, const BoardContext& context) {
  auto parsed = parseBoardValue(value);
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return std::get<BoardOpener>(parsed)(context);
}

}  // namespace boards
