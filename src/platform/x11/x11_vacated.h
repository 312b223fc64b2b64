// The places our windows just left (x11_vacated.cpp). Under a compositor,
// X11's own or the Wayland desktop's through the portal, the screen shows a
// window's move only once the compositor has painted it: where the loupe or
// the note stood a moment ago it may still show them. Such a place is read
// only once the screen has shown it again: from a portal frame that came
// well after they left, or once X11's compositor has painted it since (a
// damage on the root); or, with none of that, once that has surely happened.
// Also whether X11's compositor runs: it owns _NET_WM_CM_S<screen>, asked at
// the first move of an overlay, then followed.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <vector>

#include "core/geometry.h"
#include "platform/x11/x11_connection.h"

namespace ruler {

class PortalScreen;

struct X11VacatedPlaces {
  explicit X11VacatedPlaces(X11Connection& x11) : x11(x11) {}

  struct Vacated {
    TRect rect;                  // root coordinates
    std::int64_t at = 0;         // when they left it (ms)
    unsigned long serial = 0;    // the request that took them away
    Region repainted = nullptr;  // painted by X11's compositor since
  };
  std::vector<Vacated> places;
  bool Waiting() const { return !places.empty(); }
  // Called just before the request that moves or hides them; `portalFrames`
  // while the portal's frames show the screen.
  void Vacate(const TRect& rect, bool portalFrames, bool waylandSession);
  void ForgetVacated(std::int64_t now, bool all = false);
  bool ShowsScreen(int rx, int ry);  // false while the point may still show one of ours
  // The portal's colour at a point, unless the point is such a place not yet seen again.
  bool PortalPixel(PortalScreen& portal, int rx, int ry, std::uint32_t& rgb);

  // X11's compositor: whether one runs (-1: not asked yet), and while a place
  // waits to be painted again, the damage that says where the root was painted.
  int composited = -1;
  Atom compositorSelection = 0;
  int fixesEventBase = -1;
  Damage rootDamage = 0;
  bool Composited();
  // A damage on the root: true when it was this part's.
  bool OnDamage(const XDamageNotifyEvent& d);
  void OnCompositorChange(const XEvent& ev, bool portalRunning);
  bool IsCompositorEvent(const XEvent& ev) const;

  X11Connection& x11;
};

}  // namespace ruler
