// Monitors: the layout read from the server through RandR, the primary
// monitor that screen points count from, and the monitor showing a point.
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

// The monitor screen points count from: the one marked primary; with none
// marked, the one at the root's origin, as desktops take it; with none there
// either, the largest.
int PrimaryOf(const XRRMonitorInfo* m, int n) {
  for (int i = 0; i < n; ++i)
    if (m[i].primary) return i;
  for (int i = 0; i < n; ++i)
    if (m[i].x <= 0 && m[i].y <= 0 && m[i].x + m[i].width > 0 && m[i].y + m[i].height > 0) return i;
  int largest = 0;
  for (int i = 1; i < n; ++i)
    if (static_cast<long>(m[i].width) * m[i].height > static_cast<long>(m[largest].width) * m[largest].height)
      largest = i;
  return largest;
}

}  // namespace

void X11Platform::State::RefreshMonitor() {
  monitorsReadAt = NowMs();
  const int oldX = monX, oldY = monY;
  // NOTE: the root's size is asked of the server: Xlib's idea of it follows
  // RandR events, and a forged one could make it anything.
  Window r = 0;
  int gx = 0, gy = 0;
  unsigned gw = 0, gh = 0, border = 0, gdepth = 0;
  if (XGetGeometry(dpy, root, &r, &gx, &gy, &gw, &gh, &border, &gdepth)) {
    rootW = static_cast<int>(gw);
    rootH = static_cast<int>(gh);
  }
  monX = monY = 0;
  monW = rootW;
  monH = rootH;
  monitors.assign(1, TRect{0, 0, monW, monH});
  if (randrEventBase < 0) return;
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(dpy, root, True, &n);
  if (!m) return;
  if (n > 0) {
    monitors.clear();
    for (int i = 0; i < n; ++i) monitors.push_back({m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height});
    const int pick = PrimaryOf(m, n);
    monX = m[pick].x;
    monY = m[pick].y;
    monW = m[pick].width;
    monH = m[pick].height;
  }
  XRRFreeMonitors(m);
  // Screen points start at the primary monitor: when it moves, the window
  // stays where it is on the desktop and its point changes.
  if (form && win && (monX != oldX || monY != oldY)) {
    const int l = left - monX, t = top - monY;
    form->RunHandler([&] {
      form->SetLeft(l);
      form->SetTop(t);
    });
  }
}

TSize X11Platform::PrimaryScreenSize() { return {x_->monW, x_->monH}; }

TRect X11Platform::MonitorAt(TPoint p) {
  State& x = *x_;
  const TPoint r{p.X + x.monX, p.Y + x.monY};
  TRect found{x.monX, x.monY, x.monX + x.monW, x.monY + x.monH};
  for (const TRect& m : x.monitors)
    if (m.Contains(r)) {
      found = m;
      break;
    }
  return {found.Left - x.monX, found.Top - x.monY, found.Right - x.monX, found.Bottom - x.monY};
}

}  // namespace ruler
