/*
 * Words the refusal and the listing line for a kind of board left out of the build, both sharing
 * one build instruction.
 */
#include "boards/absent_row.h"

namespace boards {
namespace {

std::string howToBuild(const AbsentKind& kind) {
  std::string text = "build it with cmake -D" + std::string(kind.option) + "=ON";
  // With an empty package, option LEDBOARD_PARPORT gives just "build it with cmake
  // -DLEDBOARD_PARPORT=ON".
  if (!kind.package.empty()) text += " (which needs " + std::string(kind.package) + ")";
  return text;
}

}  // namespace

std::string absentRefusal(const AbsentKind& kind, std::string_view quoted) {
  // `quoted` goes in unchanged, so callers apply runtime::shownValue to the value first.
  return std::string(quoted) + " names " + std::string(kind.board) + ", but this ledboard is built without " +
         std::string(kind.boards) + ": " + howToBuild(kind) +
         ", or choose a board it has (ledboard --list-ports shows them)";
}

std::string absentListing(const AbsentKind& kind) {
  return "no " + std::string(kind.boards) + ": this ledboard is built without them; " + howToBuild(kind);
}

}  // namespace boards
