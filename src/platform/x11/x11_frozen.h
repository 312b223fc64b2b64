// The frozen screen of the measure mode on X11 (x11_frozen.cpp): what it
// keeps while it shows, a window over each monitor with the picture read
// there as its background, held by the server.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace ruler {

struct X11FrozenScreen {
  std::vector<Window> windows;  // one a monitor, while frozen
  bool Owns(Window w) const {
    for (Window f : windows)
      if (f == w) return true;
    return false;
  }
};

}  // namespace ruler
