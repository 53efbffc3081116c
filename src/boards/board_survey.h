// The facts --list-ports lists, gathered from the machine without claiming or changing anything:
// each kind of board's row looks for its own (board_row.h).
#pragma once

#include <string>
#include <vector>

#include "boards/board_listing.h"
#include "boards/dev_scan.h"

namespace boards {

// What every kind of board finds on the machine at `roots`, in the order --list-ports shows
// them; `manual` is how this program's manual is opened, for the words that point to it.
std::vector<KindFound> surveyBoards(const SurveyRoots& roots = {}, const std::string& manual = "man ledboard");

}  // namespace boards
