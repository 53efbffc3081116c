// Readable failure messages for key pairs and mouse events.
#pragma once

#include <ostream>

#include "console/input/input_event.h"

namespace console {

inline void PrintTo(const KeyPair& key, std::ostream* out) {
  *out << "KeyPair{" << int{key.character} << ", " << int{key.scanCode} << "}";
}

inline void PrintTo(const MouseEvent& mouse, std::ostream* out) {
  *out << "MouseEvent{button " << mouse.button << (mouse.pressed ? " pressed" : " released")
       << " at row " << mouse.row << ", column " << mouse.column << "}";
}

}  // namespace console
