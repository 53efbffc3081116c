// What --list-ports prints: one line per board this machine offers, in the form --port takes,
// as a pure function of what each kind of board found (its row's survey, board_survey.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "boards/board_row.h"
#include "boards/node_group.h"

namespace boards {

// What one kind of board found on the machine.
struct KindFound {
  const BoardRow* row;
  std::vector<ListedBoard> boards;
};

// The listing: every kind's boards in the order given, each line its --port value, then a few
// words; then for each kind that found none the line that says where it looked, then the kinds'
// notes. Every line ends with a line end.
std::string boardListing(std::span<const KindFound> kinds);

// What a user who may not use `node` can do about it; `manual` is how this program's manual is
// opened.
std::string accessAdvice(const std::string& node, const NodeAccess& access, const std::string& manual);

}  // namespace boards
