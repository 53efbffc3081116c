#include "boards/board_survey.h"

#include "boards/board_table.h"

namespace boards {

std::vector<KindFound> surveyBoards(const SurveyRoots& roots, const std::string& manual) {
  std::vector<KindFound> kinds;
  for (const BoardRow* row : shownBoardRows()) {
    if (row->survey != nullptr) kinds.push_back({row, row->survey(roots, manual)});
  }
  return kinds;
}

}  // namespace boards
