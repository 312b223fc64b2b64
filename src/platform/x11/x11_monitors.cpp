// Monitors (x11_monitors.h): the layout read from the server through RandR,
// the primary monitor that screen points count from, and the monitor showing
// a point,
// with its size in millimetres and its identity (EDID, or RandR's name); the
// desktop's scale, read from Xft.dpi in the root window's resources (what
// GNOME, KDE, Xfce and xrdb set when the user scales), else GDK_SCALE, else 1,
// and followed when it changes.
//
// X11 has one scale for the whole screen. Where a monitor's density, from the
// millimetre sizes RandR gives when they can be right, differs from the
// primary monitor's by more than a fifth, it gets the desktop's scale times
// the ratio of the two (rounded), so that the face keeps on it the size it
// has on the primary monitor, the one users set their scale for.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/linux/clock.h"
#include "platform/linux/portal_screen.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

// The monitor screen points count from (core/units.h says which).
int PrimaryOf(const XRRMonitorInfo* m, int n) {
  std::vector<TMonitorPlace> places;
  for (int i = 0; i < n; ++i)
    places.push_back({{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height}, m[i].primary != 0});
  return std::max(OriginMonitor(places), 0);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Xft.dpi in an X resource text ("name:\tvalue" lines); 0 when absent or not a
// number above 0.
double XftDpi(std::string_view resources) {
  while (!resources.empty()) {
    const size_t end = std::min(resources.find('\n'), resources.size());
    const std::string_view line = resources.substr(0, end);
    resources.remove_prefix(std::min(end + 1, resources.size()));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string_view value = Trim(line.substr(colon + 1));
    double dpi = 0;
    const auto [p, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    if (error == std::errc() && p == value.data() + value.size() && dpi > 0 && dpi < 10000) return dpi;
  }
  return 0;
}

}  // namespace

void X11Monitors::Listen() {
  edidAtom = XInternAtom(x11.dpy, RR_PROPERTY_RANDR_EDID, True);
  int errorBase = 0;
  if (XRRQueryExtension(x11.dpy, &randrEventBase, &errorBase)) {
    XRRSelectInput(x11.dpy, x11.root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    randrEventBase = -1;
  }
}

void X11Monitors::ReadDesktopScale() {
  Display* dpy = x11.dpy;
  const Window root = x11.root;
  double dpi = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // NOTE: read from the root, not XResourceManagerString(), which is the text
  // as it was when the connection opened.
  if (XGetWindowProperty(dpy, root, XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 8) dpi = XftDpi(std::string_view(reinterpret_cast<const char*>(data), count));
    XFree(data);
  }
  desktopScale = 1;
  if (dpi > 0) {
    desktopScale = dpi / 96;
  } else if (const char* gdk = std::getenv("GDK_SCALE")) {
    int v = 0;
    const std::string_view text(gdk);
    const auto [p, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error == std::errc() && p == text.data() + text.size() && v >= 1 && v <= kMaxFaceScale) desktopScale = v;
  }
}

void X11Monitors::ScaleMonitors(const PortalScreen* portal) {
  const int desktop = FaceScaleFor(desktopScale);
  const auto primaryDensity = SystemPointsPerInch(all[static_cast<size_t>(primary)]);
  for (TMonitorInfo& m : all) {
    m.DesktopScale = desktopScale;
    m.Scale = DensityScale(desktop, SystemPointsPerInch(m), primaryDensity);
    m.PhysicalPerPoint = portal ? portal->PixelsPerPoint(m.Bounds.Left, m.Bounds.Top) : 1.0;
  }
}

// Who a monitor is: its EDID block's maker, model, serial and name when its
// output has one, else its RandR name.
std::string X11Monitors::MonitorId(const XRRMonitorInfo& m) {
  Display* dpy = x11.dpy;
  if (m.noutput > 0 && edidAtom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string id;
    if (XRRGetOutputProperty(dpy, m.outputs[0], edidAtom, 0, 128, False, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
        data) {
      if (format == 8) id = EdidIdentity(std::string_view(reinterpret_cast<const char*>(data), count));
      XFree(data);
    }
    if (!id.empty()) return id;
  }
  std::string name;
  if (char* text = XGetAtomName(dpy, m.name)) {
    name = text;
    XFree(text);
  }
  return name;
}

void X11Monitors::Read(const PortalScreen* portal) {
  Display* dpy = x11.dpy;
  const Window root = x11.root;
  const int screen = x11.screen;
  readAt = NowMs();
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
  primary = 0;
  TMonitorInfo whole;
  whole.Bounds = {0, 0, monW, monH};
  whole.WidthMm = DisplayWidthMM(dpy, screen);
  whole.HeightMm = DisplayHeightMM(dpy, screen);
  all.assign(1, whole);
  int n = 0;
  XRRMonitorInfo* m = randrEventBase >= 0 ? XRRGetMonitors(dpy, root, True, &n) : nullptr;
  if (m && n > 0) {
    all.clear();
    for (int i = 0; i < n; ++i) {
      TMonitorInfo info;
      info.Bounds = {m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height};
      info.WidthMm = m[i].mwidth;
      info.HeightMm = m[i].mheight;
      info.Id = MonitorId(m[i]);
      all.push_back(std::move(info));
    }
    primary = PrimaryOf(m, n);
    monX = m[primary].x;
    monY = m[primary].y;
    monW = m[primary].width;
    monH = m[primary].height;
  }
  if (m) XRRFreeMonitors(m);
  ScaleMonitors(portal);
}

void X11Platform::State::ScaleMonitors() { monitors.ScaleMonitors(xwayland.portal.get()); }

void X11Platform::State::RefreshMonitor() {
  const int oldX = monitors.monX, oldY = monitors.monY;
  const std::vector<TMonitorInfo> old = monitors.all;
  monitors.Read(xwayland.portal.get());
  if (!form || !win) return;
  const int monX = monitors.monX, monY = monitors.monY;
  // Screen points start at the primary monitor: when it moves, the window
  // stays where it is on the desktop and its point changes.
  if (monX != oldX || monY != oldY) {
    form->RunHandler([&] {
      form->SetLeft(WrapSub(form->Left(), monX - oldX));
      form->SetTop(WrapSub(form->Top(), monY - oldY));
    });
  }
  if (monitors.all != old && mapped) input.ScreenChanged();
}

void X11Platform::State::OnResourcesChanged() {
  const double before = monitors.desktopScale;
  monitors.ReadDesktopScale();
  if (monitors.desktopScale == before) return;
  ScaleMonitors();
  if (form && win && mapped) input.ScreenChanged();
}

TSize X11Platform::PrimaryScreenSize() { return {x_->monitors.monW, x_->monitors.monH}; }

TMonitorInfo X11Platform::MonitorAt(TPoint p) {
  const X11Monitors& m = x_->monitors;
  TMonitorInfo found = m.At(m.ToRoot(p));
  found.Bounds = m.FromRoot(found.Bounds);
  return found;
}

std::vector<TRect> X11Platform::MonitorBounds() {
  const X11Monitors& m = x_->monitors;
  std::vector<TRect> all;
  for (const TMonitorInfo& i : m.all) all.push_back(m.FromRoot(i.Bounds));
  if (!all.empty()) std::swap(all.front(), all[static_cast<size_t>(m.primary)]);
  return all;
}

void X11Platform::SetTextScale(int scale) { x_->textScale = scale; }

}  // namespace ruler
