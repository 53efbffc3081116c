// Who may use a device node: its group, as stat and the group database tell it.
#pragma once

#include <optional>
#include <string>

namespace machine {

struct NodeGroup {
  std::string name;            // the group's name, or its number when it has none
  bool openToMembers = false;  // members may read and write the node, and the group is not root's
};

// The group of the node at `path` (followed through links); empty when it cannot be looked at.
std::optional<NodeGroup> groupOf(const std::string& path);

}  // namespace machine
