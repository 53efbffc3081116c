// One row of the board table: how a kind of board knows its LEDBOARD_PORT values, reads them
// and opens, what --list-ports finds of it and how --help shows its forms. A new kind of board
// joins the table with a row of its own (board_table.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "boards/dev_scan.h"
#include "platform/board.h"
#include "platform/board_lines.h"
#include "platform/clock.h"
#include "platform/virtual_board.h"
#include "platform/wait.h"
#include "runtime/printable_text.h"

namespace boards {

// What opening a board may need from the program.
struct BoardContext {
  platform::Clock& clock;
  platform::Wait& wait;  // the program's one wait, for a board that sleeps while it opens
};

struct OpenedBoard {
  std::unique_ptr<platform::Board> board;
  // The board in a few words, for a trace header: "virtual", "parallel port parport0".
  std::string name;
  // Where its lines are wired and how it tells of S2, for a person checking the board.
  platform::BoardLines lines;
  // The same board when it is the simulated one, which the program draws and presses; else null.
  platform::VirtualBoard* virtualBoard = nullptr;
};

// The board, or a message of one line that names the board, the cause and what to do; on
// failure nothing stays open or claimed.
using BoardOpening = std::variant<OpenedBoard, std::string>;

// A value read by its row and found good: opens the board it names.
using BoardOpener = std::function<BoardOpening(const BoardContext&)>;

// The reading of a row whose board opens from a choice alone: `parsed` is the strict reading
// (the choice, or its message); the opener calls `open` on the choice (the board as a
// unique_ptr, or a message), names the opened board with `name` and its lines with `lines`.
template <class Choice, class Open, class Name, class Lines>
std::variant<BoardOpener, std::string> openerFor(std::variant<Choice, std::string> parsed, Open open, Name name,
                                                 Lines lines) {
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return BoardOpener([choice = std::get<Choice>(std::move(parsed)), open, name, lines](const BoardContext& context) -> BoardOpening {
    auto opened = [&] {
      // A board that sleeps while it opens takes the program's wait as well.
      if constexpr (std::is_invocable_v<Open, const Choice&, platform::Wait&>) {
        return open(choice, context.wait);
      } else {
        (void)context;
        return open(choice);
      }
    }();
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    auto& board = std::get<0>(opened);
    std::string text = name(*board);
    platform::BoardLines wired = lines(*board);
    return OpenedBoard{std::move(board), std::move(text), std::move(wired)};
  });
}

// A value as the form hints see it, from LEDBOARD_PORT or as a command-line argument.
struct UserValue {
  std::string_view value;   // as given (for LEDBOARD_PORT, with blanks dropped)
  std::string_view quoted;  // the value quoted as the user gave it, which a hint starts with
  std::string_view node;    // where the value leads through symbolic links; itself when no link
  bool onCommandLine = false;

  // The node without the fields a value may carry after its last part: /dev/ttyACM0 of
  // /dev/ttyACM0:2,3,4,5,6,7,8,9:10.
  std::string_view device() const {
    const std::size_t slash = node.rfind('/');
    return node.substr(0, node.find(':', slash == std::string_view::npos ? 0 : slash));
  }
  // How a hint writes the value meant: for LEDBOARD_PORT as it is, for the command line as an option.
  std::string written(std::string_view meant) const {
    return onCommandLine ? "ledboard --port " + runtime::shownValue(meant) : runtime::shownValue(meant);
  }
};

// A line of --list-ports: a board in the form --port takes, and a few words about it; a node
// found where boards are looked for but that is none has an empty value and its words alone.
struct ListedBoard {
  std::string value;
  std::string words;
};

// A kind of board's values of --port as --help shows them, and what they are in a few words.
struct BoardForm {
  std::string_view values;  // "gpio, gpio:CHIP:D0,...,D7:S2"
  std::string_view words;   // "GPIO lines"
};

struct BoardRow {
  // Whether the value has this row's form, however wrong its details may be.
  bool (*recognises)(std::string_view value);
  // Reads a recognised value strictly: the opener, or a one-line message that quotes the value
  // and names what is wrong with it.
  std::variant<BoardOpener, std::string> (*parse)(std::string_view value);
  // For this row's device written in a form no row reads as meant (a serial device without its
  // prefix): the message that names the form meant, after `given.quoted`; else nothing. Asked
  // before any row reads the value. Null for a row whose devices need no such word.
  std::optional<std::string> (*formHint)(const UserValue& given) = nullptr;
  // The word that starts this row's values, read in any case ("GPIO" is gpio); empty for a row
  // without one. `prefixed`: the keyword and a colon start a longer value (gpio:...).
  std::string_view keyword = {};
  bool prefixed = false;
  // For a value without a colon that no row recognises: this row's value that its writer most
  // likely meant ("parport0" for LPT1); else nothing. Null for a row with no near forms.
  std::optional<std::string> (*nearest)(std::string_view value) = nullptr;
  // For --list-ports: this kind's boards on the machine at `roots`, found without claiming or
  // changing anything; `manual` is how this program's manual is opened, for words that point to it.
  std::vector<ListedBoard> (*survey)(const SurveyRoots& roots, const std::string& manual) = nullptr;
  // The line --list-ports gives when the survey finds none of them, saying where it looked.
  std::string_view foundNowhere = {};
  // A line --list-ports gives after every kind's: how to write those of its boards that cannot be
  // looked for.
  std::string_view listingNote = {};
  // Its values in --help, each with what it is.
  std::span<const BoardForm> helpForms = {};
};

// The number after a DOS port's name (`name` in small letters: "lpt" for LPT1), 1 or more; 0
// when the value is no such name.
inline unsigned dosPortNumber(std::string_view value, std::string_view name) {
  if (value.size() <= name.size() || value.size() > name.size() + 2) return 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
    if (c != name[i]) return 0;
  }
  unsigned number = 0;
  for (const char c : value.substr(name.size())) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number;
}

}  // namespace boards
