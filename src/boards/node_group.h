// Who may use a device node: its group, as stat and the group database tell it.
#pragma once

#include <optional>
#include <string>

namespace boards {

struct NodeGroup {
  std::string name;            // the group's name, or its number when it has none
  bool openToMembers = false;  // members may read and write the node, and the group is not root's
};

// The group of the node at `path` (followed through links); empty when it cannot be looked at.
std::optional<NodeGroup> groupOf(const std::string& path);

// Who may use a device node, as far as this user can tell without opening it for good.
struct NodeAccess {
  bool usable = true;              // this user may read and write it
  std::optional<NodeGroup> group;  // when not usable: the node's group, if it could be looked at
  int error = 0;                   // when not usable: errno of the look; 0, EACCES or EPERM: permission
};

// Whether this user may read and write the node at `path`, told without opening it.
NodeAccess accessOf(const std::string& path);

}  // namespace boards
