// The screen: the pointer read and warped, one pixel read for the face, and a
// region read for the loupe, in screen points (counted from the primary
// monitor's top-left corner). The X server answers, except in a Wayland
// session whose desktop shares its screen through the ScreenCast portal: the
// X server there sees neither Wayland windows' pixels nor the pointer over
// them, and the portal's streams answer instead. Under a compositor either
// shows the ruler's own windows' moves late; where they stood a moment ago
// is read once the screen shows it again (x11_vacated.cpp). And while the
// pointer rests, a damage on the root says when what lies under it changed.
#include "platform/x11/x11_platform.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/sync.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

TPoint X11Platform::State::QueryPointer(bool withPixels) {
  int px = 0, py = 0;
  if (xwayland.portal && xwayland.portal->Cursor(px, py)) return {px, py};
  // The pixels about where the pointer is going are copied into shared
  // memory just before the question, a request with no answer: the answer
  // to the pointer's says they are there. One wait, one answer.
  if (withPixels) CopyAroundPointer();
  // NOTE: asked through XCB, which reads only the reply; Xlib's XQueryPointer
  // makes several empty reads of the socket around it.
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(c, root);
  xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, cookie, nullptr);
  if (!r) {
    around.rect = {};
    return lastPointer;
  }
  pointerAnswered = cookie.sequence;
  const TPoint p{r->root_x, r->root_y};
  std::free(r);
  return p;
}

TPoint X11Platform::GetCursorPos() {
  State& x = *x_;
  const TPoint before = x.lastPointer;
  if (x.ahead.ready && XNextRequest(x.dpy) == x.ahead.end) {
    // Asked ahead and answered as the tick came due, nothing sent since: the
    // pixels copied with it are as fresh as a question now would make them.
    x.ahead.ready = false;
    x.lastPointer = x.ahead.pointer;
    x.pointerReadEnd = x.ahead.end;
  } else {
    x.ahead.ready = false;
    // A read of the pointer that no read of its pixel followed: the next goes alone.
    if (!x.around.rect.Empty() && !x.around.asked) x.pixelAfterPointer = false;
    x.lastPointer = x.QueryPointer(true);
    x.pointerReadEnd = XNextRequest(x.dpy);
  }
  x.pointerBefore = before;
  // Screen points start at the primary monitor's top-left corner; the root
  // window's at the whole desktop's.
  return x.monitors.FromRoot(x.lastPointer);
}

// The form reads the pixel under the pointer just after the pointer, each
// tick; so while it does, the pixels about where the pointer goes next (as
// far again as it went since the last read) are copied with the pointer.
void X11Platform::State::CopyAroundPointer() {
  around.rect = {};
  around.asked = false;
  // The first read knows nowhere the pointer was.
  if (!pointerReadEnd || !pixelAfterPointer || PortalRunning() || vacated.Waiting() || !AroundPixmap()) return;
  const TPoint next{2 * lastPointer.X - pointerBefore.X, 2 * lastPointer.Y - pointerBefore.Y};
  const TRect r = TRect{next.X - kAroundPointer, next.Y - kAroundPointer, next.X + kAroundPointer + 1,
                        next.Y + kAroundPointer + 1}
                      .Clip({0, 0, monitors.rootW, monitors.rootH});
  if (r.Empty()) return;
  XCopyArea(dpy, root, around.pixmap, around.gc, r.Left, r.Top, static_cast<unsigned>(r.Width()),
            static_cast<unsigned>(r.Height()), 0, 0);
  around.rect = r;
}

// --- The next tick asked ahead ---------------------------------------------------

bool X11Platform::State::AskAhead() {
  if (ahead.pending || ahead.ready) return true;
  if (!ahead.tried) {
    ahead.tried = true;
    int event = 0, error = 0, major = 0, minor = 0, count = 0;
    if (XSyncQueryExtension(dpy, &event, &error) && XSyncInitialize(dpy, &major, &minor)) {
      if (XSyncSystemCounter* list = XSyncListSystemCounters(dpy, &count)) {
        for (int i = 0; i < count; ++i)
          if (std::strcmp(list[i].name, "SERVERTIME") == 0) ahead.serverTime = list[i].counter;
        XSyncFreeSystemCounterList(list);
      }
    }
  }
  // Only where one answer brings both the pointer and its pixels: not the
  // portal's screen, not while a place just left is waited for.
  if (!ahead.serverTime || xwayland.portal || PortalRunning() || vacated.Waiting() || !pixelAfterPointer ||
      !AroundPixmap())
    return false;
  const std::int64_t wait = nextDue - NowMs();
  if (wait <= 0) return false;
  // A read of the pointer that no read of its pixel followed: the next goes alone.
  if (!around.rect.Empty() && !around.asked) {
    pixelAfterPointer = false;
    return false;
  }
  // Relative: from the server's clock as it reads this, not ours.
  XSyncWaitCondition until{};
  until.trigger.counter = ahead.serverTime;
  until.trigger.value_type = XSyncRelative;
  XSyncIntToValue(&until.trigger.wait_value, static_cast<int>(wait));
  until.trigger.test_type = XSyncPositiveComparison;
  // No CounterNotify event when it is met (one more write and wake-up a tick):
  // the counter never passes the test value by this much.
  XSyncMaxValue(&until.event_threshold);
  XSyncAwait(dpy, &until, 1);
  CopyAroundPointer();
  const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(XGetXCBConnection(dpy), root);
  ahead.sequence = cookie.sequence;
  ahead.end = XNextRequest(dpy);
  ahead.due = nextDue;
  ahead.pending = true;
  return true;  // sent as the loop goes to sleep, with the frame
}

void X11Platform::State::AheadAnswered() {
  if (!ahead.pending) return;
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (!xcb_poll_for_reply(XGetXCBConnection(dpy), ahead.sequence, &reply, &error)) return;
  ahead.pending = false;
  std::free(error);
  if (!reply) {  // an error: the copy's or the question's
    around.rect = {};
    return;
  }
  const auto* r = static_cast<const xcb_query_pointer_reply_t*>(reply);
  ahead.pointer = {r->root_x, r->root_y};
  std::free(reply);
  pointerAnswered = ahead.sequence;
  ahead.ready = true;
}

void X11Platform::State::ForgetAhead() {
  if (ahead.pending) xcb_discard_reply(XGetXCBConnection(dpy), ahead.sequence);
  ahead.pending = ahead.ready = false;
}

// A pixmap of the root's depth in memory shared with the server, made the
// first time (one round trip); none where the server cannot share pixmaps.
bool X11Platform::State::AroundPixmap() {
  if (around.tried) return around.pixmap != 0;
  around.tried = true;
  if (!shmAvailable || XShmPixmapFormat(dpy) != ZPixmap) return false;
  const int n = 2 * kAroundPointer + 1, rootDepth = DefaultDepth(dpy, screen);
  XShmSegmentInfo& shm = around.shm;
  around.image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(rootDepth), ZPixmap, nullptr,
                                 &shm, n, n);
  if (!around.image) return false;
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(around.image->bytes_per_line) * n, IPC_CREAT | 0600);
  if (shm.shmid >= 0) {
    shm.shmaddr = around.image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) shm.shmaddr = around.image->data = nullptr;
  }
  shm.readOnly = False;
  g_lastXError = 0;
  bool attached = shm.shmaddr && XShmAttach(dpy, &shm);
  if (attached) {
    around.pixmap = XShmCreatePixmap(dpy, root, shm.shmaddr, &shm, n, n, static_cast<unsigned>(rootDepth));
    XGCValues v{};
    v.subwindow_mode = IncludeInferiors;  // the screen as it shows, windows and all
    v.graphics_exposures = False;         // no event back for parts it could not copy
    around.gc = XCreateGC(dpy, around.pixmap, GCSubwindowMode | GCGraphicsExposures, &v);
    XSync(dpy, False);
    attached = g_lastXError == 0;
  }
  // Marked for removal now: it goes once both sides have let go.
  if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
    // NOTE: a server on another machine cannot reach our memory; each pixel is asked then.
    FreeAroundPixmap();
    around.tried = true;
    return false;
  }
  return true;
}

void X11Platform::State::FreeAroundPixmap() {
  if (around.gc) XFreeGC(dpy, around.gc);
  if (around.pixmap) XFreePixmap(dpy, around.pixmap);
  if (around.shm.shmaddr) {
    XShmDetach(dpy, &around.shm);
    shmdt(around.shm.shmaddr);
  }
  if (around.image) {
    around.image->data = nullptr;
    XDestroyImage(around.image);
  }
  around = {};
}

void X11Platform::SetCursorPos(TPoint p) {
  const TPoint r = x_->monitors.ToRoot(p);
  XWarpPointer(x_->dpy, None, x_->root, 0, 0, 0, 0, r.X, r.Y);
  XFlush(x_->dpy);
  x_->input.PointerMoved();  // a warp makes no raw motion: show it at once
}

TColor X11Platform::GetPixel(TPoint p) {
  State& x = *x_;
  const TPoint r = x.monitors.ToRoot(p);
  const int rx = r.X, ry = r.Y;
  if (rx < 0 || ry < 0 || rx >= x.monitors.rootW || ry >= x.monitors.rootH)
    return kInvalidColor;
  if (x.PortalRunning()) {
    std::uint32_t rgb = 0;
    return x.PortalPixel(rx, ry, rgb) ? FromPixel(rgb) : kInvalidColor;
  }
  if (XNextRequest(x.dpy) == x.pointerReadEnd) {  // just after the read of the pointer
    x.pixelAfterPointer = true;
    x.around.asked = true;
  }
  x.TakeDamage();
  if (!x.ShowsScreen(rx, ry)) return kInvalidColor;
  // With no request since the read of the pointer (none that could have
  // painted), the pixels copied with it are the screen's now.
  if (XNextRequest(x.dpy) == x.pointerReadEnd && !x.vacated.Waiting() && x.around.rect.Contains({rx, ry}))
    return FromPixel(x.RgbOf(XGetPixel(x.around.image, rx - x.around.rect.Left, ry - x.around.rect.Top)));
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
  const TRect a = x.monitors.ToRoot(patch.Area);
  const int w = a.Width();
  patch.Pixels.assign(static_cast<size_t>(w) * a.Height(), kPatchOffScreen);
  const TRect in = a.Clip({0, 0, x.monitors.rootW, x.monitors.rootH});
  if (in.Empty()) return;
  auto onMonitor = [&](int rx, int ry) {
    return MonitorShowing(x.monitors.all, {rx, ry}) != nullptr;
  };
  if (x.PortalRunning()) {  // straight from the mapped frames: no copy of them
    for (int ry = in.Top; ry < in.Bottom; ++ry)
      for (int rx = in.Left; rx < in.Right; ++rx) {
        if (!onMonitor(rx, ry)) continue;
        std::uint32_t rgb = 0;
        patch.Pixels[static_cast<size_t>(ry - a.Top) * w + (rx - a.Left)] =
            x.PortalPixel(rx, ry, rgb) ? rgb : kPatchUnread;
      }
    return;
  }
  const bool waiting = x.vacated.Waiting();
  if (waiting) x.TakeDamage();  // the paints that came meanwhile, first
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
      if (!img || (waiting && !x.ShowsScreen(rx, ry))) v = kPatchUnread;
      else if (direct) v = row[rx - in.Left] & 0xFFFFFF;
      else v = x.RgbOf(XGetPixel(img, rx - in.Left, ry - in.Top));
    }
  }
  if (img) XDestroyImage(img);
}

// --- Never the ruler's own pictures, late (x11_vacated.cpp) --------------------------

void X11Platform::State::Vacate(const TRect& rect) {
  vacated.Vacate(rect, PortalRunning(), xwayland.waylandSession);
}

void X11Platform::State::OnDamage(const XEvent& ev) {
  const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
  if (pixelDamage && d.damage == pixelDamage) {
    const TPoint p = lastPointer;
    const bool covers =
        p.X >= d.area.x && p.Y >= d.area.y && p.X < d.area.x + d.area.width && p.Y < d.area.y + d.area.height;
    // While the pointer moves the ticks read its pixel anyway, and a look
    // already due reads it soon.
    if (!covers || PointerMoving() || pixelLookDue >= 0) return;
    if (OnRuler(p)) {
      // Our own face, drawn from what it showed: nothing to read, but what
      // it exposes there when it moves away must tell.
      ForgetPaintAtPointer(false);
      return;
    }
    pixelLookDue = std::max(NowMs(), pixelLookAt + kPixelLookMs);
    return;
  }
  vacated.OnDamage(d);
}

void X11Platform::State::TakeDamage() {
  if (!vacated.rootDamage && !pixelDamage) return;
  XEvent ev;
  while (XCheckTypedEvent(dpy, damageEventBase + XDamageNotify, &ev)) OnDamage(ev);
}

// --- What changes under a resting pointer ---------------------------------------------

void X11Platform::State::WatchPixel(bool on) {
  if (on == (pixelDamage != 0)) return;
  if (!on) {
    XDamageDestroy(dpy, pixelDamage);
    pixelDamage = 0;
    if (pixelRegion) XFixesDestroyRegion(dpy, pixelRegion);
    pixelRegion = 0;
    pixelLookDue = -1;
    return;
  }
  if (xwayland.waylandSession || !DamageExtension()) return;
  int eventBase = 0, errorBase = 0, major = 2, minor = 0;
  if (XFixesQueryExtension(dpy, &eventBase, &errorBase) && XFixesQueryVersion(dpy, &major, &minor) && major >= 2)
    pixelRegion = XFixesCreateRegion(dpy, nullptr, 0);
  // NOTE: the bounding box level would do as well, but on Xvfb 21.1 its
  // events broke Xlib's count of requests (an assertion in xcb_io.c ends the
  // program) after a subtract.
  pixelDamage = XDamageCreate(dpy, root, XDamageReportDeltaRectangles);
}

void X11Platform::State::LookAtPixel(bool everywhere) {
  pixelLookDue = -1;
  pixelLookAt = NowMs();
  // Emptied before the read: any paint after it is told again.
  ForgetPaintAtPointer(everywhere);
  form->RunHandler([&] { form->LookUnderPointer(); });
}

void X11Platform::State::ForgetPaintAtPointer(bool everywhere) {
  if (!pixelDamage) return;
  if (everywhere || !pixelRegion) {
    XDamageSubtract(dpy, pixelDamage, None, None);
    return;
  }
  // Elsewhere it stays painted: a video there, or the face drawn again, is
  // not told again.
  XRectangle at{static_cast<short>(lastPointer.X), static_cast<short>(lastPointer.Y), 1, 1};
  XFixesSetRegion(dpy, pixelRegion, &at, 1);
  XDamageSubtract(dpy, pixelDamage, pixelRegion, None);
}

bool X11Platform::State::OnRuler(TPoint p) const {
  const int x = WindowX(), y = WindowY();
  return mapped && p.X >= x && p.Y >= y && p.X < x + width && p.Y < y + height;
}

void X11Platform::State::OnCompositorChange(const XEvent& ev) { vacated.OnCompositorChange(ev, PortalRunning()); }

}  // namespace ruler
