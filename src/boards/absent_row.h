// The row a kind of board gives the table in a build without it (its option OFF): its values
// are still known, and refused with a line that says how to build it in, and --list-ports says
// that it is not in this build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boards/board_row.h"

namespace boards {

// A kind of board left out of the build: how its values are written, and what to call it.
struct AbsentKind {
  // The kind's own reading of its values' form, and its form hints (board_row.h), which
  // stay in the build; formHint may be null.
  bool (*recognises)(std::string_view value);
  std::optional<std::string> (*formHint)(const UserValue& given) = nullptr;
  std::string_view keyword = {};
  bool prefixed = false;
  std::string_view board;    // one of them: "a parallel port"
  std::string_view boards;   // all of them: "parallel ports"
  std::string_view option;   // the CMake option that builds it in: "LEDBOARD_PARPORT"
  std::string_view package = {};  // the Debian package building it takes; empty for none
};

// The refusal of a value of the kind: `quoted` (LEDBOARD_PORT="parport0") names it, then the
// line says this ledboard is built without such boards and how to build them in.
std::string absentRefusal(const AbsentKind& kind, std::string_view quoted);

// The line --list-ports gives for the kind: none of its boards, as the build has none.
std::string absentListing(const AbsentKind& kind);

// The row: the kind's values recognised and refused, a device written in another form refused as
// well, one line in --list-ports, no forms in --help (it takes none of them).
template <const AbsentKind& KIND>
constexpr BoardRow absentRow() {
  return BoardRow{
      .recognises = KIND.recognises,
      .parse = [](std::string_view value) -> std::variant<BoardOpener, std::string> {
        return absentRefusal(KIND, "LEDBOARD_PORT=\"" + runtime::shownValue(value) + "\"");
      },
      .formHint = [](const UserValue& given) -> std::optional<std::string> {
        if (KIND.formHint == nullptr || !KIND.formHint(given)) return std::nullopt;
        return absentRefusal(KIND, given.quoted);
      },
      .keyword = KIND.keyword,
      .prefixed = KIND.prefixed,
      .survey = [](const SurveyRoots& /*roots*/, const std::string& /*manual*/) {
        return std::vector<ListedBoard>{{"", absentListing(KIND)}};
      },
  };
}

}  // namespace boards
