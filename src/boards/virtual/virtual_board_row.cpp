/*
 * Offers the simulated board as a row of the board table. Parsing cannot fail and makes no board:
 * it gives an opener, which builds the board on the context's clock when called and describes its
 * lines for the user.
 */
#include "boards/virtual/virtual_board_row.h"

#include <string>

#include "platform/virtual_board.h"
#include "runtime/spelling.h"

namespace boards {

namespace {

bool recognises(std::string_view value) { return value.empty() || value == "virtual"; }

// The value goes unread, since both values that are recognised ask for the same board.
std::variant<BoardOpener, std::string> parse(std::string_view /*value*/) {
  return BoardOpener([](const BoardContext& context) -> BoardOpening {
    auto board = std::make_unique<platform::VirtualBoard>(context.clock);
    // Taken before the board is moved into OpenedBoard, which leaves `board` null. It owns nothing
    // and is valid just as long as the board that the OpenedBoard holds.
    platform::VirtualBoard* simulated = board.get();
    platform::BoardLines lines;
    lines.title = "LED board";
    for (std::size_t line = 0; line < platform::BOARD_DATA_LINES; ++line)
      lines.data[line] = "LED D" + std::to_string(line) + " of the board drawn in the terminal";
    lines.switchLine = "Space or the mouse";
    return OpenedBoard{std::move(board), "virtual", std::move(lines), simulated};
  });
}

std::optional<std::string> nearest(std::string_view value) {
  if (runtime::isTypoOf(value, "virtual")) return "virtual";
  return std::nullopt;
}

// Always there, whatever the machine offers.
std::vector<ListedBoard> survey(const SurveyRoots& /*roots*/, const std::string& /*manual*/) {
  return {{"virtual", "the virtual board, drawn in the terminal"}};
}

constexpr BoardForm HELP_FORMS[] = {{"virtual", "the virtual board"}};

}  // namespace

const BoardRow VIRTUAL_BOARD_ROW{.recognises = recognises,
                                 .parse = parse,
                                 .keyword = "virtual",
                                 .nearest = nearest,
                                 .survey = survey,
                                 .helpForms = HELP_FORMS};

}  // namespace boards
