// The places our windows just left (x11_vacated.h): noted just before the
// request that moves or hides one, read again only once the screen shows
// them again (a portal frame well after, or a paint of X11's compositor
// numbered after the move, or half a second at the latest); and whether
// X11's compositor runs, followed through XFixes as compositors come and go.
#include "platform/x11/x11_vacated.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <string>

#include "platform/linux/clock.h"
#include "platform/linux/portal_screen.h"

namespace ruler {

namespace {
// A portal frame that came this long after the move shows it: the compositor
// takes a frame or two (16 ms each at 60 Hz) to show an X11 window moved.
constexpr std::int64_t kFrameShowsMoveMs = 50;
// And with no frame or paint since, the one that showed the move has come by then.
constexpr std::int64_t kVacatedForMs = 500;
}  // namespace

void X11VacatedPlaces::Vacate(const TRect& rect, bool portalFrames, bool waylandSession) {
  Display* dpy = x11.dpy;
  // The server's own screen shows a move at once. (XWayland's compositor
  // paints no root: there only the portal's frames show the screen.)
  if (!portalFrames && (waylandSession || !Composited())) return;
  const std::int64_t now = NowMs();
  ForgetVacated(now);
  Vacated v{rect, now, 0, nullptr};
  if (!portalFrames) {
    // Told of every paint on the root from now on, raw: the compositor
    // paints the root (or a window on it) and nothing else there.
    if (!rootDamage) rootDamage = XDamageCreate(dpy, x11.root, XDamageReportRawRectangles);
    v.repainted = XCreateRegion();
    v.serial = NextRequest(dpy);  // the move or the unmap, just after this
  }
  places.push_back(v);
}

void X11VacatedPlaces::ForgetVacated(std::int64_t now, bool all) {
  std::erase_if(places, [&](const Vacated& v) {
    if (!all && now - v.at < kVacatedForMs) return false;
    if (v.repainted) XDestroyRegion(v.repainted);
    return true;
  });
  if (places.empty() && rootDamage) {
    XDamageDestroy(x11.dpy, rootDamage);  // no events while no place waits
    rootDamage = 0;
  }
}

bool X11VacatedPlaces::OnDamage(const XDamageNotifyEvent& d) {
  if (d.damage != rootDamage) return false;
  ForgetVacated(NowMs());  // once no place waits, the damage goes: no events at rest
  if (!rootDamage) return true;
  XRectangle area{static_cast<short>(d.area.x), static_cast<short>(d.area.y), d.area.width, d.area.height};
  // The server numbers this event after the last of our requests it had
  // carried out: a paint after the move is a paint that may show it.
  for (Vacated& v : places)
    if (v.repainted && static_cast<long>(d.serial - v.serial) >= 0)
      XUnionRectWithRegion(&area, v.repainted, v.repainted);
  return true;
}

bool X11VacatedPlaces::ShowsScreen(int rx, int ry) {
  if (places.empty()) return true;
  const std::int64_t now = NowMs();
  for (const Vacated& v : places)
    if (v.repainted && now - v.at < kVacatedForMs && v.rect.Contains({rx, ry}) && !XPointInRegion(v.repainted, rx, ry))
      return false;
  return true;
}

bool X11VacatedPlaces::PortalPixel(PortalScreen& portal, int rx, int ry, std::uint32_t& rgb) {
  if (!places.empty()) {
    const std::int64_t now = NowMs(), frame = portal.FrameTime(rx, ry);
    for (const Vacated& v : places)
      if (now - v.at < kVacatedForMs && frame < v.at + kFrameShowsMoveMs && v.rect.Contains({rx, ry})) return false;
  }
  return portal.Pixel(rx, ry, rgb);
}

// Whether a compositor runs: asked once, at the first move of a window of
// ours, and then followed as compositors come and go.
bool X11VacatedPlaces::Composited() {
  Display* dpy = x11.dpy;
  if (composited < 0) {
    composited = 0;
    int errorBase = 0;
    if (!x11.DamageExtension() || !XFixesQueryExtension(dpy, &fixesEventBase, &errorBase)) {
      fixesEventBase = -1;
      return false;  // no way to tell when it has painted: read as before
    }
    int fixesMajor = 2, fixesMinor = 0;
    XFixesQueryVersion(dpy, &fixesMajor, &fixesMinor);
    const std::string name = "_NET_WM_CM_S" + std::to_string(x11.screen);
    compositorSelection = XInternAtom(dpy, name.c_str(), False);
    XFixesSelectSelectionInput(dpy, x11.root, compositorSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    composited = XGetSelectionOwner(dpy, compositorSelection) != None;
  }
  return composited > 0;
}

bool X11VacatedPlaces::IsCompositorEvent(const XEvent& ev) const {
  return fixesEventBase >= 0 && ev.type == fixesEventBase + XFixesSelectionNotify;
}

void X11VacatedPlaces::OnCompositorChange(const XEvent& ev, bool portalRunning) {
  const auto& s = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
  if (s.selection != compositorSelection) return;
  composited = s.owner != None;
  if (!composited && !portalRunning) ForgetVacated(NowMs(), true);
}

}  // namespace ruler
