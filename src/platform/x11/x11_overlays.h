// The pictures above the others (x11_overlays.cpp): the loupe, the note
// Ctrl+C shows while the loupe is closed, the spacing's lines and label, the
// guides and the pins. Each an override-redirect window that takes no input,
// and the picture it shows (repainted from here when exposed).
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstddef>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_picture.h"
#include "ui/platform.h"

namespace ruler {

struct X11Overlays {
  explicit X11Overlays(X11Connection& x11) : x11(x11) {}

  struct Overlay {
    const char* name = "";  // the end of its title
    Window window = 0;
    bool mapped = false;
    int x = 0, y = 0, w = 0, h = 0;
    X11Picture picture;
    TRect Rect() const { return {x, y, x + w, y + h}; }
  };
  std::array<Overlay, Platform::kOverlayCount> all = [] {
    std::array<Overlay, Platform::kOverlayCount> o{};
    for (int i = 0; i < Platform::kOverlayCount; ++i) o[static_cast<size_t>(i)].name = Platform::OverlayName(i);
    return o;
  }();
  Overlay& Of(Platform::Overlay which) { return all[static_cast<size_t>(which)]; }
  bool IsLoupe(const Overlay& o) const { return &o == &all[static_cast<size_t>(Platform::Overlay::Loupe)]; }
  // The overlay whose window `w` is, if any.
  Overlay* Owning(Window w) {
    for (Overlay& o : all)
      if (o.window && o.window == w) return &o;
    return nullptr;
  }
  // Its window, at o's place and size, not yet shown.
  void Create(Overlay& o);
  // Destroyed by another client: forgotten (a new window comes when it shows again).
  void Forget(Overlay& o);

  X11Connection& x11;
};

}  // namespace ruler
