// The measure mode's frozen screen on X11.
//
// Implements: the ruler's windows (the face and every overlay shown) moved
// off the screen, and the read made once the screen shows them gone (the
// paints their going set off have stopped: a damage on the root says when);
// each monitor read once, through shared memory (XGetImage where the server
// has none); each shown in an override-redirect window over its monitor whose
// background is the picture, kept by the server (nothing to repaint from
// here); the ruler's windows back where they were, above those, in their own
// order. The keys on a frozen window are the ruler's; its clicks and its wheel
// reach no one. In a Wayland session (GNOME, KDE through XWayland) the X
// server sees no Wayland window: the picture is the ScreenCast portal's
// frames, taken once they show our windows gone (the keyboard's window
// stays, keeping the keyboard, and shows in no frame: x11_xwayland.cpp).
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/clock.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

// The screen shows our windows gone once nothing has been painted on it for
// this long (the windows under them repaint what they uncovered at once)...
constexpr std::int64_t kQuietMs = 30;
// ...or, on a screen that never stops painting (a video), after this.
constexpr std::int64_t kSettleMostMs = 400;
// A portal frame this long after our windows went shows them gone (the
// compositor takes a frame or two to show an X11 window moved)...
constexpr std::int64_t kFrameAfterMs = 50;
// ...and with none by then, what the frames have is taken.
constexpr std::int64_t kFramesMostMs = 1000;

struct DamageOf {
  int type;
  Damage damage;
};

Bool IsDamageOf(Display*, XEvent* ev, XPointer arg) {
  const auto* want = reinterpret_cast<const DamageOf*>(arg);
  return ev->type == want->type && reinterpret_cast<const XDamageNotifyEvent*>(ev)->damage == want->damage;
}

// A monitor's pixels, read into `shot` (whose Area is set) from `img`, which
// holds the root's rectangle `in` (root coordinates; the shot's Area is the
// same rectangle shifted by the primary monitor's corner).
void CopyShot(X11Platform::State& x, XImage* img, const TRect& in, const TRect& root, ScreenPatch& shot) {
  const int w = shot.Area.Width();
  const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                      img->blue_mask == 0xFF && img->byte_order == LSBFirst;
  for (int ry = in.Top; ry < in.Bottom; ++ry) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(img->data + static_cast<size_t>(ry - in.Top) *
                                                                            img->bytes_per_line);
    std::uint32_t* out = shot.Pixels.data() + static_cast<size_t>(ry - root.Top) * w + (in.Left - root.Left);
    if (direct) {
      for (int i = 0; i < in.Width(); ++i) out[i] = row[i] & 0xFFFFFF;
    } else {
      for (int i = 0; i < in.Width(); ++i) out[i] = x.RgbOf(XGetPixel(img, i, ry - in.Top));
    }
  }
}

// Reads the root's rectangle `in` into `shot` and into a pixmap of the
// root's depth, through shared memory where the server offers it. 0 when it
// could not be read.
Pixmap ReadMonitor(X11Platform::State& x, const TRect& in, const TRect& root, ScreenPatch& shot) {
  Display* dpy = x.dpy;
  Visual* visual = DefaultVisual(dpy, x.screen);
  const int depth = DefaultDepth(dpy, x.screen);
  const auto w = static_cast<unsigned>(in.Width()), h = static_cast<unsigned>(in.Height());
  const Pixmap pixmap = XCreatePixmap(dpy, x.root, w, h, static_cast<unsigned>(depth));
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  bool read = false;
  if (x.shmAvailable) {
    XShmSegmentInfo shm{};
    XImage* img = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm, w, h);
    if (img) {
      shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
      if (shm.shmid >= 0) {
        shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        if (shm.shmaddr == reinterpret_cast<char*>(-1)) shm.shmaddr = img->data = nullptr;
      }
      shm.readOnly = False;
      g_lastXError = 0;
      const bool attached = shm.shmaddr && XShmAttach(dpy, &shm) && (XSync(dpy, False), g_lastXError == 0);
      // Marked for removal now: it goes once both sides have let go, however the program ends.
      if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
      if (attached && XShmGetImage(dpy, x.root, img, in.Left, in.Top, AllPlanes)) {
        CopyShot(x, img, in, root, shot);
        // The same memory onto the pixmap, and the server done with it before it goes.
        XShmPutImage(dpy, pixmap, gc, img, 0, 0, 0, 0, w, h, False);
        XSync(dpy, False);
        read = true;
      }
      if (attached) XShmDetach(dpy, &shm);
      if (shm.shmaddr) shmdt(shm.shmaddr);
      img->data = nullptr;
      XDestroyImage(img);
    }
  }
  if (!read) {
    // NOTE: a server on another machine cannot reach our memory; the plain path serves.
    if (XImage* img = XGetImage(dpy, x.root, in.Left, in.Top, w, h, AllPlanes, ZPixmap)) {
      CopyShot(x, img, in, root, shot);
      XPutImage(dpy, pixmap, gc, img, 0, 0, 0, 0, w, h);
      XDestroyImage(img);
      read = true;
    }
  }
  XFreeGC(dpy, gc);
  if (read) return pixmap;
  XFreePixmap(dpy, pixmap);
  return 0;
}

// Waits until the portal's frames show each of `gone` (root coordinates)
// after `since`, or kFramesMostMs; false when the portal stopped meanwhile.
bool WaitForFrames(X11Platform::State& x, const std::vector<TRect>& gone, std::int64_t since, bool& moved) {
  auto shown = [&] {
    for (const TRect& r : gone)
      for (const TPoint p : {TPoint{r.Left, r.Top}, TPoint{r.Right - 1, r.Top}, TPoint{r.Left, r.Bottom - 1},
                             TPoint{r.Right - 1, r.Bottom - 1},
                             TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}}) {
        bool onMonitor = false;
        for (const TMonitorInfo& m : x.monitors.all) onMonitor = onMonitor || m.Bounds.Contains(p);
        if (onMonitor && x.xwayland.portal->FrameTime(p.X, p.Y) < since + kFrameAfterMs) return false;
      }
    return true;
  };
  while (!shown() && NowMs() - since < kFramesMostMs) {
    const PortalScreen::Descriptors fds = x.xwayland.portal->Fds();
    pollfd p[2] = {{fds.bus, static_cast<short>(fds.busEvents ? fds.busEvents : POLLIN), 0}, {fds.pipewire, POLLIN, 0}};
    poll(p, 2, 10);
    // The stream's own handling only: the form is not to be called from here.
    moved = x.xwayland.portal->Dispatch().changed || moved;
    if (!x.PortalRunning()) return false;
  }
  return true;
}

// A monitor's shot as the portal's last frames show it.
void ReadFromPortal(X11Platform::State& x, const TRect& root, ScreenPatch& shot) {
  for (int ry = root.Top; ry < root.Bottom; ++ry) {
    std::uint32_t* out = shot.Pixels.data() + static_cast<size_t>(ry - root.Top) * root.Width();
    for (int rx = root.Left; rx < root.Right; ++rx) {
      std::uint32_t rgb = 0;
      out[rx - root.Left] = x.xwayland.portal->Pixel(rx, ry, rgb) ? rgb : kPatchUnread;
    }
  }
}

// A pixmap of the root's depth showing `shot`; 0 on a screen whose pixels
// are not 0x00RRGGBB words.
Pixmap PixmapOf(X11Platform::State& x, const ScreenPatch& shot) {
  Display* dpy = x.dpy;
  Visual* visual = DefaultVisual(dpy, x.screen);
  const int depth = DefaultDepth(dpy, x.screen);
  if (!(visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
        (depth == 24 || depth == 32)))
    return 0;
  const auto w = static_cast<unsigned>(shot.Area.Width()), h = static_cast<unsigned>(shot.Area.Height());
  XImage* img = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                             reinterpret_cast<char*>(const_cast<std::uint32_t*>(shot.Pixels.data())), w, h, 32, 0);
  if (!img) return 0;
  img->byte_order = LSBFirst;  // the words as this machine holds them
  const Pixmap pixmap = XCreatePixmap(dpy, x.root, w, h, static_cast<unsigned>(depth));
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, img, 0, 0, 0, 0, w, h);
  XFreeGC(dpy, gc);
  img->data = nullptr;  // the shot's
  XDestroyImage(img);
  return pixmap;
}

}  // namespace

bool X11Platform::FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) {
  State& x = *x_;
  Display* dpy = x.dpy;
  shots.clear();
  const bool fromPortal = x.xwayland.waylandSession;
  if (fromPortal && !x.PortalRunning()) {
    why = "the X server of a Wayland session shows no Wayland window, and the desktop shares no screen";
    return false;
  }
  // Ours, bottom to top as the server stacks them, and where each stands.
  struct Ours {
    Window window;
    int x, y, w, h;
  };
  std::vector<Ours> ours;
  {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, x.root, &rootReturn, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        if (children[i] == x.win && x.mapped) ours.push_back({x.win, x.WindowX(), x.WindowY(), x.width, x.height});
        for (const X11Overlays::Overlay& o : x.overlays.all)
          if (o.window && o.mapped && children[i] == o.window) ours.push_back({o.window, o.x, o.y, o.w, o.h});
      }
      if (children) XFree(children);
    }
  }

  // Out of the picture: off the screen (a window moved stays mapped, and the
  // ruler keeps the keyboard), and the read once the screen has repainted.
  const std::int64_t start = NowMs();
  const bool damage = !fromPortal && x.DamageExtension();
  const Damage watch = damage ? XDamageCreate(dpy, x.root, XDamageReportRawRectangles) : 0;
  for (const Ours& o : ours) XMoveWindow(dpy, o.window, -32768, -32768);
  XSync(dpy, False);
  DamageOf want{x.damageEventBase + XDamageNotify, watch};
  for (std::int64_t last = NowMs(); !fromPortal;) {
    XEvent ev;
    while (damage && XCheckIfEvent(dpy, &ev, IsDamageOf, reinterpret_cast<XPointer>(&want))) last = NowMs();
    const std::int64_t now = NowMs();
    const std::int64_t left = std::min(kQuietMs - (now - last), kSettleMostMs - (now - start));
    if (left <= 0) break;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
    XEventsQueued(dpy, QueuedAfterReading);
  }
  if (watch) {
    XDamageDestroy(dpy, watch);
    XSync(dpy, False);
    XEvent ev;
    while (XCheckIfEvent(dpy, &ev, IsDamageOf, reinterpret_cast<XPointer>(&want))) {
    }
  }

  bool moved = false;  // the pointer, as the portal told meanwhile
  if (fromPortal) {
    std::vector<TRect> gone;
    for (const Ours& o : ours) gone.push_back(TRect{o.x, o.y, o.x + o.w, o.y + o.h}.Clip({0, 0, x.monitors.rootW, x.monitors.rootH}));
    if (!WaitForFrames(x, gone, NowMs(), moved)) {
      for (const Ours& o : ours) XMoveWindow(dpy, o.window, o.x, o.y);
      XFlush(dpy);
      why = "the desktop stopped sharing its screen";
      return false;
    }
  }

  // Each monitor once, and its window.
  Cursor cross = XCreateFontCursor(dpy, XC_crosshair);
  const std::vector<TRect> monitors = MonitorBounds();
  for (const TRect& m : monitors) {
    ScreenPatch& shot = shots.emplace_back();
    shot.Area = m;
    shot.Pixels.assign(static_cast<size_t>(m.Width()) * m.Height(), kPatchUnread);
    const TRect root{m.Left + x.monitors.monX, m.Top + x.monitors.monY, m.Right + x.monitors.monX, m.Bottom + x.monitors.monY};
    const TRect in = root.Clip({0, 0, x.monitors.rootW, x.monitors.rootH});
    if (in.Empty()) continue;
    Pixmap pixmap = 0;
    if (fromPortal) {
      ReadFromPortal(x, root, shot);
      pixmap = PixmapOf(x, shot);
    } else {
      pixmap = ReadMonitor(x, in, root, shot);
    }
    if (!pixmap) continue;
    XSetWindowAttributes a{};
    a.override_redirect = True;  // no frame, placed exactly, above every managed window
    a.background_pixmap = pixmap;  // the server paints it: nothing to do at an exposure
    a.border_pixel = 0;
    a.cursor = cross;
    // Its keys are the ruler's; its clicks are taken so that they reach no one.
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    const Window w = XCreateWindow(dpy, x.root, in.Left, in.Top, static_cast<unsigned>(in.Width()),
                                   static_cast<unsigned>(in.Height()), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWCursor |
                                   CWEventMask, &a);
    XFreePixmap(dpy, pixmap);  // the window keeps it
    SetWindowTitle(dpy, w, std::string(kTitle) + ": frozen", x.netWmName, x.utf8String);
    XClassHint cls{const_cast<char*>("ruler"), const_cast<char*>("Ruler")};
    XSetClassHint(dpy, w, &cls);
    XMapRaised(dpy, w);
    x.frozen.windows.push_back(w);
  }
  XFreeCursor(dpy, cross);

  // Ours back, above the pictures, in the order they had.
  for (const Ours& o : ours) {
    XMoveWindow(dpy, o.window, o.x, o.y);
    XRaiseWindow(dpy, o.window);
  }
  XFlush(dpy);
  if (moved) x.input.PointerMoved();
  if (x.frozen.windows.empty()) {
    shots.clear();
    why = "no monitor could be read";
    return false;
  }
  return true;
}

void X11Platform::UnfreezeScreen() {
  State& x = *x_;
  for (Window w : x.frozen.windows) XDestroyWindow(x.dpy, w);
  x.frozen.windows.clear();
  XFlush(x.dpy);
}

void X11Platform::State::OnFrozenEvent(XEvent& ev) {
  // With no window manager the keyboard follows the pointer, onto the picture.
  if (ev.type == KeyPress || ev.type == KeyRelease) OnKey(ev);
  if (ev.type == DestroyNotify)  // another client's doing
    std::erase(frozen.windows, ev.xdestroywindow.window);
}

}  // namespace ruler
