#include "boards/board_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/printable_text.h"

namespace boards {
namespace {

// The words start in one column, past the longest value up to this width.
constexpr std::size_t WIDEST_ALIGNED_VALUE = 28;

}  // namespace

std::string accessAdvice(const std::string& node, const NodeAccess& access, const std::string& manual) {
  if (access.error != 0 && access.error != EACCES && access.error != EPERM) {
    return node + " cannot be looked at: " + std::strerror(access.error);
  }
  std::string text = "permission denied on " + node;
  if (!access.group) return text + ": run as a user who may use it";
  const std::string& group = access.group->name;
  if (access.group->openToMembers) {
    return text + ": join group " + group + " (sudo usermod -aG " + group + " $USER) and log in again";
  }
  return text + " (group " + group + ", closed to ordinary users: see Permissions in " + manual + ")";
}

std::string boardListing(std::span<const KindFound> kinds) {
  std::size_t width = 0;
  for (const KindFound& kind : kinds) {
    for (const ListedBoard& board : kind.boards) width = std::max(width, std::min(board.value.size(), WIDEST_ALIGNED_VALUE));
  }
  std::string text;
  for (const KindFound& kind : kinds) {
    for (const auto& [value, words] : kind.boards) {
      // A node that is no board names no --port value: its words alone, like the lines below.
      if (value.empty()) {
        text += runtime::printableText(words) + "\n";
        continue;
      }
      // A device's own strings (a USB product name) cannot act on the terminal either, nor turn
      // the line around.
      text += runtime::printableText(value);
      text.append(value.size() < width ? width - value.size() + 2 : 2, ' ');
      text += runtime::printableText(words) + "\n";
    }
  }
  // A kind found nowhere says where it was looked for, so that a bare listing is not taken for
  // one that did not look; these lines name no --port value.
  for (const KindFound& kind : kinds) {
    if (kind.boards.empty() && !kind.row->foundNowhere.empty()) text += std::string(kind.row->foundNowhere) + "\n";
  }
  for (const KindFound& kind : kinds) {
    if (!kind.row->listingNote.empty()) text += std::string(kind.row->listingNote) + "\n";
  }
  return text;
}

}  // namespace boards
