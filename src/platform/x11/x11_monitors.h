// The monitors as RandR lays them out (x11_monitors.cpp): the primary one
// that screen points count from, with the translation between screen points
// and the root window's coordinates, every monitor with its size, identity
// and scale, and the desktop's scale (Xft.dpi, else GDK_SCALE, else 1).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/units.h"
#include "platform/x11/x11_connection.h"

namespace ruler {

class PortalScreen;

struct X11Monitors {
  explicit X11Monitors(X11Connection& x11) : x11(x11) {}

  // The primary monitor, refreshed when the screen's layout changes, and
  // every monitor (root coordinates; the whole root when RandR lists none),
  // with its scale, size and identity.
  int monX = 0, monY = 0, monW = 0, monH = 0;
  int rootW = 0, rootH = 0;  // the whole desktop, as the server last said
  std::vector<TMonitorInfo> all;
  int primary = 0;  // in all
  int randrEventBase = -1;
  std::int64_t readAt = 0;  // ms, monotonic
  Atom edidAtom = 0;
  // Xft.dpi / 96 (else GDK_SCALE, else 1): the desktop's one scale.
  double desktopScale = 1;

  // Asks for RandR's events on the root (at the start).
  void Listen();
  // The layout as the server has it now, scaled; `portal` (if any) says how
  // a Wayland desktop enlarges X11 windows.
  void Read(const PortalScreen* portal);
  void ReadDesktopScale();
  // Each monitor's scale, from the desktop's and the densities.
  void ScaleMonitors(const PortalScreen* portal);
  std::string MonitorId(const XRRMonitorInfo& m);
  // An event of RandR's: the screen, an output or a CRTC changed.
  bool IsLayoutEvent(const XEvent& ev) const {
    return randrEventBase >= 0 &&
           (ev.type == randrEventBase + RRScreenChangeNotify || ev.type == randrEventBase + RRNotify);
  }

  // Screen points count from the primary monitor's top-left corner; the
  // root window's coordinates from the whole desktop's.
  TPoint ToRoot(TPoint p) const { return {Clamp32(std::int64_t{p.X} + monX), Clamp32(std::int64_t{p.Y} + monY)}; }
  TRect ToRoot(const TRect& r) const {
    const TPoint a = ToRoot(TPoint{r.Left, r.Top}), b = ToRoot(TPoint{r.Right, r.Bottom});
    return {a.X, a.Y, b.X, b.Y};
  }
  TPoint FromRoot(TPoint p) const { return {Clamp32(std::int64_t{p.X} - monX), Clamp32(std::int64_t{p.Y} - monY)}; }
  TRect FromRoot(const TRect& r) const {
    const TPoint a = FromRoot(TPoint{r.Left, r.Top}), b = FromRoot(TPoint{r.Right, r.Bottom});
    return {a.X, a.Y, b.X, b.Y};
  }
  // The primary monitor, in root coordinates.
  TRect Primary() const { return {monX, monY, monX + monW, monY + monH}; }
  // The monitor showing a point of the root, else the primary one.
  const TMonitorInfo& At(TPoint rootPoint) const {
    const TMonitorInfo* m = MonitorShowing(all, rootPoint);
    return m ? *m : all[static_cast<size_t>(primary)];
  }
  // The monitor under a window (root coordinates), else the primary one.
  const TMonitorInfo& Under(const TRect& rootRect) const { return At(rootRect.Middle()); }

  X11Connection& x11;
};

}  // namespace ruler
