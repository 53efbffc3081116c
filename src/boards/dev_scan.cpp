/*
 * Finds numbered device names and reads small kernel files with plain POSIX calls, giving an empty
 * result instead of an error when something cannot be opened.
 */
#include "boards/dev_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/unique_fd.h"

namespace boards {

std::vector<std::string> numberedNames(const std::string& folder, std::string_view prefix) {
  constexpr std::size_t MOST_DIGITS = 6;
  std::vector<std::pair<unsigned long, std::string>> found;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      // At most six digits keep std::stoul within range; a bare prefix or a name like ttyACM1x is
      // skipped.
      if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + MOST_DIGITS ||
          name.find_first_not_of("0123456789", prefix.size()) != std::string_view::npos) {
        continue;
      }
      found.emplace_back(std::stoul(std::string(name.substr(prefix.size()))), std::string(name));
    }
    ::closedir(listing);
  }
  // Pairs compare by number first, so ttyACM2 comes before ttyACM10, which sorting by name would
  // reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(std::move(name));
  return names;
}

std::string firstLineOf(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return {};
  char buffer[256];
  // A single read: a first line longer than the buffer comes back cut at 256 bytes.
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  return text.substr(0, text.find('\n'));
}

bool pathIsThere(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace boards
