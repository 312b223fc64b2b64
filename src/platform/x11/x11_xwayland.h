// What the ruler keeps of a Wayland session it runs in through XWayland
// (x11_xwayland.cpp): the screen and the pointer as the desktop's ScreenCast
// portal shows them (asked for once a run, after the first frame), the token
// that spares the user its dialog next time, where the window stands aside
// while that dialog may be up, and the keyboard window.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/linux/portal_screen.h"

namespace ruler {

struct X11XWayland {
  std::unique_ptr<PortalScreen> portal;
  bool waylandSession = false;
  std::string portalToken;
  bool portalTokenNew = false;  // given by the portal this run, so saved
  bool PortalRunning() const { return portal && portal->State() == PortalScreen::Phase::Running; }
  // While the desktop's sharing dialog may be up the window (and its note)
  // stands this far from there, out of the middle of its monitor where the
  // dialog shows; the form's place, the one saved, stays as it was.
  int asideX = 0, asideY = 0;
  // GNOME and KDE give the keyboard of a Wayland session only to a window
  // they manage: the ruler showing, and a click on it, activate this one (a
  // pixel, under the ruler, no frame, no taskbar entry, wholly transparent),
  // which keeps the keyboard and passes its keys on to the ruler.
  Window keyHelper = 0;
  bool keyboardWanted = false;  // asked for once no sharing dialog may be up
};

}  // namespace ruler
