#include "runtime/spelling.h"

#include <algorithm>
#include <vector>

namespace runtime {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the usual table: two before the current one, for the swaps.
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> older(width), previous(width), current(width);
  for (std::size_t j = 0; j < width; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j < width; ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        current[j] = std::min(current[j], older[j - 2] + 1);
      }
    }
    older.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

bool isTypoOf(std::string_view typed, std::string_view word) {
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  // A typed word much shorter than the word is no typo, only a beginning ("g" for "gpio").
  if (typed.size() + allowed < word.size() || typed.size() < 2) return false;
  return editDistance(typed, word) <= allowed;
}

}  // namespace runtime
