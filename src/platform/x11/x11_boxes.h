// The modal boxes on X11, one class for both: the error box and the
// information box F1 opens. A caption, the error (or information) icon, the
// message and one OK button; Enter, Space, Esc or a click on OK closes it.
// An ordinary dialog the window manager can move (a drag on its title bar),
// placed beside the ruler.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/loupe.h"
#include "platform/x11/x11_connection.h"

namespace ruler {

// What a box needs of the back end, and no more: the connection, the window
// it belongs to, where the ruler stands, the monitors it may open on and the
// face's scale (root coordinates).
struct BoxContext {
  explicit BoxContext(const X11Connection& x) : x(x) {}
  const X11Connection& x;
  Window owner = 0;            // the ruler's window; 0 before there is one
  std::optional<TRect> ruler;  // where the ruler stands, while it shows: the box goes beside it
  TRect monitor;               // the monitor under the ruler, else the primary one
  TRect primary;
  int scale = 1;
};

class MessageBox {
 public:
  enum class Kind { Error, Information };
  MessageBox(const BoxContext& at, const std::string& caption, const std::string& message, Kind kind = Kind::Error);
  ~MessageBox();
  MessageBox(const MessageBox&) = delete;
  MessageBox& operator=(const MessageBox&) = delete;

  // Takes the event when it is the box's own; true when it was.
  bool Handle(XEvent& ev);
  bool Done() const { return done_; }
  void Raise();
  // What stands among the root's windows for the box: its frame, or itself.
  Window Top() const { return frame_ ? frame_ : win_; }
  // The box's window, or the frame a window manager put round it.
  bool Owns(Window w) const { return w && (w == win_ || w == frame_); }

 private:
  void Paint();
  bool InButton(int x, int y) const;
  void StartMove(const XButtonEvent& b);
  int U(int v) const { return v * s_; }  // a size at scale 1, at the box's scale

  const X11Connection& x_;
  Kind kind_;
  std::string caption_;
  BoxText text_;  // the message, laid out to fit the monitor
  Window win_ = 0;
  struct Fonts;
  Fonts* fonts_ = nullptr;
  int width_ = 0, height_ = 0;
  int buttonX_ = 0, buttonY_ = 0;
  bool pressedInButton_ = false;
  bool done_ = false;
  bool gone_ = false;  // destroyed by another client
  Window frame_ = 0;  // the window manager's frame round the box, if any
  Atom wmDelete_ = None;
  bool moving_ = false;  // following the pointer itself (no window manager moves it)
  int grabX_ = 0, grabY_ = 0;  // where the title bar was taken, from the box's outer corner
  int s_ = 1;          // the face's scale
};

}  // namespace ruler
