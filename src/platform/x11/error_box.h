// The modal message box on X11: a caption, the error (or information) icon,
// the message and one OK button; Enter, Space, Esc or a click on OK closes it.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/x11/x11_state.h"

namespace ruler {

class ErrorBox {
 public:
  enum class Kind { Error, Information };
  ErrorBox(X11Platform::State& x, const std::string& caption, const std::string& message, Kind kind = Kind::Error);
  ~ErrorBox();
  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;

  // Takes the event when it is the box's own; true when it was.
  bool Handle(XEvent& ev);
  bool Done() const { return done_; }
  void Raise();
  bool Owns(Window w) const { return w && w == win_; }

 private:
  void Paint();
  bool InButton(int x, int y) const;
  int U(int v) const { return v * s_; }  // a size at scale 1, at the box's scale

  X11Platform::State& x_;
  Kind kind_;
  std::string caption_;
  std::vector<std::string> lines_;
  Window win_ = 0;
  struct Fonts;
  Fonts* fonts_ = nullptr;
  int width_ = 0, height_ = 0;
  int buttonX_ = 0, buttonY_ = 0;
  bool pressedInButton_ = false;
  bool done_ = false;
  bool gone_ = false;  // destroyed by another client
  int s_ = 1;          // the face's scale
};

}  // namespace ruler
