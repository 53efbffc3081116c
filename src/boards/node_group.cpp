#include "boards/node_group.h"

#include <grp.h>
#include <sys/stat.h>

#include <vector>

namespace machine {

std::optional<NodeGroup> groupOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  NodeGroup found;
  group entry{};
  group* named = nullptr;
  std::vector<char> buffer(4096);
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &named) == 0 && named != nullptr) {
    found.name = named->gr_name;
  } else {
    found.name = std::to_string(info.st_gid);
  }
  found.openToMembers = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && info.st_gid != 0;
  return found;
}

}  // namespace machine
