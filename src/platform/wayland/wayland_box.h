// The modal boxes on Wayland: an error, or the information box (F1). A
// layer surface of its own above the ruler, beside it where the monitor has
// room, drawn here as X11's box is laid out (core/loupe.h, namespace box)
// with the loupe's pixel font; it takes the keyboard while it is open.
// Enter, Space, Esc or a click on OK closes it; a drag on its title bar
// moves it.
#pragma once

#include <string>

#include "core/loupe.h"
#include "face/bitmap.h"
#include "platform/wayland/wayland_state.h"

namespace ruler {

class WaylandBox {
 public:
  WaylandBox(WaylandPlatform::State& w, const std::string& message, bool information);
  ~WaylandBox();
  WaylandBox(const WaylandBox&) = delete;
  WaylandBox& operator=(const WaylandBox&) = delete;

  bool Done() const { return done_; }
  void Key(std::uint16_t key);
  void Button(TPoint pixel, bool down);  // the left button, at a desktop pixel
  void Motion(TPoint pixel);

 private:
  void Paint();
  int U(int v) const { return v * s_; }
  bool InButton(TPoint local) const;

  WaylandPlatform::State& w_;
  bool information_;
  BoxText text_;
  TBitmap picture_;
  int s_ = 1;      // the face's scale
  int font_ = 1;   // pixels to a pixel of the font
  int width_ = 0, height_ = 0;
  int buttonX_ = 0, buttonY_ = 0;
  bool pressedInButton_ = false;
  bool moving_ = false;
  TPoint grab_;  // where the title bar was taken, from the box's corner
  bool done_ = false;
};

}  // namespace ruler
