// The screen: the pointer read and warped, one pixel read for the face, and a
// region read for the loupe, in screen points (counted from the primary
// monitor's top-left corner). The X server answers, except in a Wayland
// session whose desktop shares its screen through the ScreenCast portal: the
// X server there sees neither Wayland windows' pixels nor the pointer over
// them, and the portal's streams answer instead.
#include "platform/x11/x11_platform.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

TPoint X11Platform::State::QueryPointer() {
  int px = 0, py = 0;
  if (portal && portal->Cursor(px, py)) return {px, py};
  // NOTE: asked through XCB, which reads only the reply; Xlib's XQueryPointer
  // makes several empty reads of the socket around it.
  xcb_connection_t* c = XGetXCBConnection(dpy);
  xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  if (!r) return lastPointer;
  const TPoint p{r->root_x, r->root_y};
  std::free(r);
  return p;
}

TPoint X11Platform::GetCursorPos() {
  State& x = *x_;
  x.lastPointer = x.QueryPointer();
  // Screen points start at the primary monitor's top-left corner; the root
  // window's at the whole desktop's.
  return {x.lastPointer.X - x.monX, x.lastPointer.Y - x.monY};
}

void X11Platform::SetCursorPos(TPoint p) {
  XWarpPointer(x_->dpy, None, x_->root, 0, 0, 0, 0, p.X + x_->monX, p.Y + x_->monY);
  XFlush(x_->dpy);
  x_->WakeTicks(NowMs());  // a warp makes no raw motion: show it at once
}

TColor X11Platform::GetPixel(TPoint p) {
  State& x = *x_;
  const int rx = p.X + x.monX, ry = p.Y + x.monY;
  if (rx < 0 || ry < 0 || rx >= x.rootW || ry >= x.rootH)
    return kInvalidColor;
  if (x.PortalRunning()) {
    std::uint32_t rgb = 0;
    return x.portal->Pixel(rx, ry, rgb) ? FromPixel(rgb) : kInvalidColor;
  }
  XImage* img = XGetImage(x.dpy, x.root, rx, ry, 1, 1, AllPlanes, ZPixmap);
  if (!img) return kInvalidColor;
  unsigned long pixel = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return FromPixel(x.RgbOf(pixel));
}

// One XGetImage of the part of the area that lies on the root window; points
// outside it, or in no monitor, are off the screen.
void X11Platform::ReadScreen(ScreenPatch& patch) {
  State& x = *x_;
  const TRect a{patch.Area.Left + x.monX, patch.Area.Top + x.monY, patch.Area.Right + x.monX,
                patch.Area.Bottom + x.monY};
  const int w = a.Width();
  patch.Pixels.assign(static_cast<size_t>(w) * a.Height(), kPatchOffScreen);
  const TRect in{std::max(a.Left, 0), std::max(a.Top, 0), std::min(a.Right, x.rootW), std::min(a.Bottom, x.rootH)};
  if (in.Width() <= 0 || in.Height() <= 0) return;
  auto onMonitor = [&](int rx, int ry) {
    for (const TMonitorInfo& m : x.monitors)
      if (m.Bounds.Contains({rx, ry})) return true;
    return false;
  };
  if (x.PortalRunning()) {  // straight from the mapped frames: no copy of them
    for (int ry = in.Top; ry < in.Bottom; ++ry)
      for (int rx = in.Left; rx < in.Right; ++rx) {
        if (!onMonitor(rx, ry)) continue;
        std::uint32_t rgb = 0;
        patch.Pixels[static_cast<size_t>(ry - a.Top) * w + (rx - a.Left)] =
            x.portal->Pixel(rx, ry, rgb) ? rgb : kPatchUnread;
      }
    return;
  }
  XImage* img = XGetImage(x.dpy, x.root, in.Left, in.Top, static_cast<unsigned>(in.Width()),
                          static_cast<unsigned>(in.Height()), AllPlanes, ZPixmap);
  const bool direct = img && img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                      img->green_mask == 0xFF00 && img->blue_mask == 0xFF && img->byte_order == LSBFirst;
  for (int ry = in.Top; ry < in.Bottom; ++ry) {
    std::uint32_t* out = patch.Pixels.data() + static_cast<size_t>(ry - a.Top) * w + (in.Left - a.Left);
    const auto* row = img ? reinterpret_cast<const std::uint32_t*>(img->data + static_cast<size_t>(ry - in.Top) *
                                                                                   img->bytes_per_line)
                          : nullptr;
    for (int rx = in.Left; rx < in.Right; ++rx) {
      if (!onMonitor(rx, ry)) continue;
      std::uint32_t& v = out[rx - in.Left];
      if (!img) v = kPatchUnread;
      else if (direct) v = row[rx - in.Left] & 0xFFFFFF;
      else v = x.RgbOf(XGetPixel(img, rx - in.Left, ry - in.Top));
    }
  }
  if (img) XDestroyImage(img);
}

// --- The portal -------------------------------------------------------------------

namespace {

// The settings file's section for what this back end keeps.
constexpr std::string_view kOwnSection = "WAYLAND";

// The one line said when the portal will not serve this run.
void SayWithoutPortal(const std::string& why) {
  std::fprintf(stderr, "ruler: %s; colours and the pointer come from X11 windows only (F1 tells more)\n",
               why.c_str());
}

}  // namespace

void X11Platform::State::StartPortal() {
  if (!waylandSession || portal) return;
  std::string why;
  portal = PortalScreen::Open(portalToken, why);
  if (!portal) {
    StandAside(false);
    return SayWithoutPortal("the screen of this Wayland session cannot be read (" + why + ")");
  }
  PortalEvents();  // what came while it was being asked for
}

void X11Platform::State::PortalEvents() {
  if (!portal) return;
  const bool changed = portal->Dispatch();
  if (!portal->RestoreToken().empty() && portal->RestoreToken() != portalToken) {
    portalToken = portal->RestoreToken();
    portalTokenNew = true;
  }
  if (portal->State() == PortalScreen::Phase::Failed) {
    // Refused, or stopped from the desktop: as without the portal, and never asked again this run.
    SayWithoutPortal(portal->Why());
    portal.reset();
  }
  StandAside(portal && portal->DialogMayShow());
  if (changed) WakeTicks(NowMs());
  // A desktop that enlarges X11 windows shows it in the frames' size: the
  // screen's pixels are then counted as they are. (Looked at for every
  // frame, so without copying anything.)
  bool resized = false;
  for (const TMonitorInfo& m : monitors)
    resized = resized || m.PhysicalPerPoint != (portal ? portal->PixelsPerPoint(m.Bounds.Left, m.Bounds.Top) : 1.0);
  if (!resized) return;
  ScaleMonitors();
  if (form && mapped) form->RunHandler([&] { form->ScreenChanged(); });
}

std::string_view X11Platform::OwnSection() { return x_->waylandSession ? kOwnSection : std::string_view(); }

void X11Platform::LoadOwnSection(std::string_view text) {
  const IniDocument ini{std::string(text)};
  x_->portalToken = ini.Get(kOwnSection, "token").value_or("");
}

Platform::Keys X11Platform::OwnKeys() {
  if (!x_->portalTokenNew) return {};
  return {{"token", x_->portalToken}};
}

std::string X11Platform::HelpNote() {
  if (!x_->waylandSession) return {};
  return "In a Wayland session the pointer and the colours come through the desktop's screen sharing, "
         "which it asks you to allow once. Refused, they come from X11 windows only; to be asked again, "
         "remove the WAYLAND section of the settings file and start the ruler again. "
         "Ctrl + arrow keys move the pointer only over X11 windows there.";
}

}  // namespace ruler
