// How close a word a user typed is to one the program knows, for "did you mean" hints.
#pragma once

#include <cstddef>
#include <string_view>

namespace runtime {

// The number of single-character insertions, deletions, changes and swaps of neighbours that
// turn `a` into `b`, ignoring ASCII case.
std::size_t editDistance(std::string_view a, std::string_view b);

// Whether `typed` is a likely typo of `word`: its own case, or one edit away for a word of up
// to four characters, two for a longer one.
bool isTypoOf(std::string_view typed, std::string_view word);

}  // namespace runtime
