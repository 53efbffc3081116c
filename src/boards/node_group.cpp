#include "boards/node_group.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace boards {

namespace {

// The name of group `gid` in the local group file, read without the C library's name service:
// its lookup can crash inside the library when an allocation fails, and the groups of device
// nodes are local ones.
std::optional<std::string> localGroupName(gid_t gid) {
  const platform::UniqueFd fd(::open("/etc/group", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  // Lines of NAME:PASSWORD:GID:MEMBERS.
  const std::string wanted = std::to_string(gid);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const std::size_t nameEnd = line.find(':');
    const std::size_t passwordEnd = line.find(':', nameEnd == std::string_view::npos ? line.size() : nameEnd + 1);
    if (nameEnd == 0 || passwordEnd == std::string_view::npos) continue;
    const std::size_t gidEnd = std::min(line.find(':', passwordEnd + 1), line.size());
    if (line.substr(passwordEnd + 1, gidEnd - passwordEnd - 1) == wanted) return std::string(line.substr(0, nameEnd));
  }
  return std::nullopt;
}

// The name the name service gives (a group of a directory service, not in the local file).
std::optional<std::string> serviceGroupName(gid_t gid) {
  group entry{};
  group* named = nullptr;
  std::vector<char> buffer(4096);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &named) == 0 && named != nullptr) return named->gr_name;
  return std::nullopt;
}

}  // namespace

std::optional<NodeGroup> groupOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  NodeGroup found;
  std::optional<std::string> name = localGroupName(info.st_gid);
  if (!name) name = serviceGroupName(info.st_gid);
  found.name = name ? *name : std::to_string(info.st_gid);
  found.openToMembers = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && info.st_gid != 0;
  return found;
}

NodeAccess accessOf(const std::string& path) {
  NodeAccess access;
  access.usable = ::access(path.c_str(), R_OK | W_OK) == 0;
  if (access.usable) return access;
  access.error = errno;
  access.group = groupOf(path);
  return access;
}

}  // namespace boards
