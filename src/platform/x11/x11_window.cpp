// The ruler window and its events: creating it with the desktop's
// properties, the loop's dispatch of X events (one small handler per kind),
// keeping it on top, keys (with repeats told from releases), buttons, the
// wheel, double-clicks and moves translated for ui/input.h (which keeps the
// rules of key ownership, the wheel and the drag), a window destroyed or
// unmapped by another client, its geometry, caption and opacity, and the
// modal boxes.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <vector>

#include "face/glyphs.h"
#include "platform/linux/keysym_keys.h"
#include "platform/x11/x11_boxes.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

// The modifiers held in an event's state.
TShiftState ShiftOf(unsigned state) {
  TShiftState s = 0;
  if (state & ShiftMask) s |= ssShift;
  if (state & ControlMask) s |= ssCtrl;
  if (state & Mod1Mask) s |= ssAlt;
  return s;
}

// The modifier a key is itself, if any.
TShiftState ShiftOfKey(std::uint16_t key) {
  return key == vk::Shift ? ssShift : key == vk::Control ? ssCtrl : key == vk::Menu ? ssAlt : 0;
}

}  // namespace

bool ForgedEvent(const XEvent& ev) {
  return ev.xany.send_event && (ev.type == DestroyNotify || ev.type == UnmapNotify || ev.type == ReparentNotify ||
                                ev.type == MapNotify || ev.type == ButtonPress || ev.type == ButtonRelease ||
                                ev.type == MotionNotify);
}

// The root's events keep the ruler on top and follow the screen; the ruler
// window's own go through a table, one small handler per kind, as the form
// expects them. Input is ignored while an error box is open.
void X11Platform::State::HandleEvent(XEvent& ev) {
  if (monitors.IsLayoutEvent(ev)) {  // the screen, an output or a CRTC changed
    // Another client can send these too: only the server's own count, and
    // even then the layout is read back from the server.
    if (ev.xany.send_event) return;
    if (ev.type == monitors.randrEventBase + RRScreenChangeNotify) XRRUpdateConfiguration(&ev);
    RefreshMonitor();
    return;
  }
  if (damageEventBase >= 0 && ev.type == damageEventBase + XDamageNotify) {
    OnDamage(ev);
    return;
  }
  if (vacated.IsCompositorEvent(ev)) {
    OnCompositorChange(ev);
    return;
  }
  if (ev.type == GenericEvent && ev.xcookie.extension == motion.xiOpcode) {
    if (ev.xcookie.evtype == XI_RawMotion) input.PointerMoved();
    return;
  }
  if (OnGlobalKey(ev)) return;
  if (ev.xany.window == root) {
    OnRootEvent(ev);
    return;
  }
  if (xwayland.keyHelper && ev.xany.window == xwayland.keyHelper) {
    // The keyboard the desktop gave it is the ruler's: it keeps it (moved on
    // to the ruler's own window, KDE takes it away again) and its keys are
    // the ruler's.
    if (ev.type == KeyPress || ev.type == KeyRelease) OnKey(ev);
    if (ev.type == FocusIn) OnFocusIn(ev);
    if (ev.type == FocusOut) OnFocusOut(ev);
    if (ev.type == DestroyNotify) xwayland.keyHelper = 0;
    return;
  }
  if (frozen.Owns(ev.xany.window)) {
    OnFrozenEvent(ev);
    return;
  }
  if (Overlay* o = overlays.Owning(ev.xany.window)) {
    if (ev.type == Expose && ev.xexpose.count == 0) PutOverlay(*o);
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == o->window) OnOverlayDestroyed(*o);
    return;
  }
  if (ev.xany.window != win || ev.type < 0 || ev.type >= LASTEvent) return;
  using Handler = void (State::*)(XEvent&);
  static constexpr auto handlers = [] {
    std::array<Handler, LASTEvent> h{};
    h[Expose] = &State::OnExpose;
    h[MapNotify] = &State::OnMap;
    h[UnmapNotify] = &State::OnUnmap;
    h[DestroyNotify] = &State::OnDestroy;
    h[FocusIn] = &State::OnFocusIn;
    h[FocusOut] = &State::OnFocusOut;
    h[ClientMessage] = &State::OnClientMessage;
    h[KeyPress] = &State::OnKey;
    h[KeyRelease] = &State::OnKey;
    h[ButtonPress] = &State::OnButtonPress;
    h[ButtonRelease] = &State::OnButtonRelease;
    h[MotionNotify] = &State::OnMotion;
    return h;
  }();
  if (Handler h = handlers[static_cast<size_t>(ev.type)]) (this->*h)(ev);
}

void X11Platform::State::OnRootEvent(XEvent& ev) {
  // Stay above ordinary windows whenever the stacking changes: a window
  // mapped, or one raised, even past a window that bypasses the window
  // manager. Such windows (menus, tooltips, another ruler) are left where
  // they are: two rulers raising themselves over each other would never stop.
  if (ev.type == MapNotify && ev.xmap.window != win) {
    if (!ev.xmap.override_redirect) RaiseAboveOthers();
  } else if (ev.type == PropertyNotify) {
    if (ev.xproperty.atom == XA_RESOURCE_MANAGER) OnResourcesChanged();
  } else if (ev.type == ConfigureNotify) {
    if (ev.xconfigure.window == root) RefreshMonitor();
    else if (ev.xconfigure.window != win && !(box && box->Owns(ev.xconfigure.window)) &&
             !ev.xconfigure.override_redirect && MayLieAbove(ev.xconfigure))
      RaiseAboveOthers();
  }
}

// Every move of every window says where it now lies: right on top of the
// sibling named in `above`. A window on top of one of the ruler's own lies
// above the ruler. A window on top of the same sibling as in the last event
// was only moved or resized: anything restacked since would have come in
// between, and after the last event the window lay below the ruler (it was
// raised over it otherwise). Only the rest asks the server for the stacking,
// so that dragging another window costs no round trip per step.
bool X11Platform::State::MayLieAbove(const XConfigureEvent& c) {
  bool ours = c.above == win || (box && box->Owns(c.above));
  ours = ours || overlays.Owning(c.above);
  const bool same = c.window == lastConfigured.window && c.above == lastConfigured.above;
  lastConfigured = {c.window, c.above};
  if (ours) return true;
  return !same && OrdinaryWindowAbove();
}

bool X11Platform::State::OrdinaryWindowAbove() {
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &rootReturn, &parent, &children, &count)) return false;
  bool covered = false;
  bool seenSelf = false;
  for (unsigned i = 0; i < count && !covered; ++i) {  // bottom to top
    if (children[i] == win) {
      seenSelf = true;
      continue;
    }
    if (!seenSelf || (box && box->Owns(children[i]))) continue;  // the box stays above the ruler
    XWindowAttributes a;
    covered = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && !a.override_redirect;
  }
  if (children) XFree(children);
  return covered;
}

void X11Platform::State::RaiseAboveOthers() {
  if (box) {
    // The box is a window the window manager stacks among its own, all below
    // a window that bypasses it as the ruler does: so the ruler and its
    // overlays go right under the box, wherever the manager put it.
    box->Raise();
    XWindowChanges under{};
    under.sibling = box->Top();
    under.stack_mode = Below;
    for (Window f : frozen.windows) XConfigureWindow(dpy, f, CWSibling | CWStackMode, &under);  // under ours
    XConfigureWindow(dpy, win, CWSibling | CWStackMode, &under);
    for (const Overlay& o : overlays.all)
      if (o.mapped) XConfigureWindow(dpy, o.window, CWSibling | CWStackMode, &under);
    return;
  }
  for (Window f : frozen.windows) XRaiseWindow(dpy, f);  // the frozen screen over the others, under ours
  XRaiseWindow(dpy, win);
  for (const Overlay& o : overlays.all)
    if (o.mapped) XRaiseWindow(dpy, o.window);
}

void X11Platform::State::OnExpose(XEvent& ev) {
  face.wholeNeeded = true;  // what the window showed is gone
  if (ev.xexpose.count == 0) form->RunHandler([&] { form->FormPaint(); });
}

// GNOME (mutter 43, under XWayland) shows the window as opaque as it was
// when it first drew it, whatever opacity was set before; a change after that
// it takes. So it is set again as the window shows, and once the portal's
// first frame shows the screen (by then the window has been drawn).
void X11Platform::State::OpacityAgain() {
  if (opacity && mapped && xwayland.waylandSession)
    XChangeProperty(dpy, win, netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&opacity), 1);
}

void X11Platform::State::OnMap(XEvent&) {
  mapped = true;
  OpacityAgain();
  if (!focusedOnce) {
    focusedOnce = true;
    XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
    // Given so, GNOME took it back now and then a moment later (the window
    // is not one it manages): asked of it, as a click does, it stays. Not
    // from the desktop's sharing dialog, though: asked once it is answered.
    xwayland.keyboardWanted = xwayland.waylandSession;
    if (!(xwayland.portal && xwayland.portal->DialogMayShow())) KeyboardAfterDialog();
  }
}

// Only another client unmaps the ruler while it runs: it shows itself again,
// since the window is the user's only way to close it.
void X11Platform::State::OnUnmap(XEvent& ev) {
  mapped = false;
  if (!quit && !winGone && ev.xunmap.window == win) XMapRaised(dpy, win);
}

// Another client destroyed the window (or the window it had been put into):
// the ruler closes as on a close request, saving the settings as they stand.
void X11Platform::State::OnDestroy(XEvent& ev) {
  if (ev.xdestroywindow.window != win || winGone) return;
  winGone = true;
  mapped = false;
  if (!quit) form->RunHandler([&] { form->Close(); });
}

void X11Platform::State::OnFocusIn(XEvent& ev) {
  if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return;
  // The keys already down as the keyboard arrives: X11 has no repeat flag,
  // so their presses are told as repeats.
  char keys[32];
  XQueryKeymap(dpy, keys);
  std::bitset<Input::kKeyCodes> down;
  for (unsigned code = 0; code < 256; ++code) down[code] = (keys[code / 8] >> (code % 8)) & 1;
  input.FocusGained(down);
}

void X11Platform::State::OnFocusOut(XEvent& ev) {
  if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return;
  input.FocusLost();
}

void X11Platform::State::OnClientMessage(XEvent& ev) {
  if (box) return;
  if (ev.xclient.message_type == wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == wmDeleteWindow)
    form->RunHandler([&] { form->Close(); });
}

bool X11Platform::State::RepeatPressQueued(const XKeyEvent& release) {
  // XCheckIfEvent with a test that never takes the event: a look along the
  // queue that leaves it as it is.
  struct Look {
    const XKeyEvent* release;
    bool found;
  } look{&release, false};
  auto test = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto& l = *reinterpret_cast<Look*>(arg);
    l.found = l.found || (e->type == KeyPress && e->xkey.window == l.release->window &&
                          e->xkey.keycode == l.release->keycode && e->xkey.time == l.release->time);
    return False;
  };
  XEvent none;
  XCheckIfEvent(dpy, &none, test, reinterpret_cast<XPointer>(&look));
  return look.found;
}

void X11Platform::State::OnKey(XEvent& ev) {
  if (box) return;
  const unsigned code = ev.xkey.keycode & 0xFF;
  if (ev.type == KeyRelease) {
    // A key held down repeats as a release and a press at the same moment
    // where the server cannot report repeats as presses alone: the release
    // is no release.
    // The press comes right behind its release, but may not have reached us
    // yet: it is waited for a moment.
    // Other events may come between them.
    if (!detectableRepeat) {
      if (RepeatPressQueued(ev.xkey)) return;
      for (const std::int64_t until = NowMs() + kRepeatPressWaitMs;;) {
        const std::int64_t left = until - NowMs();
        if (left <= 0) break;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        XEventsQueued(dpy, QueuedAfterReading);
        if (RepeatPressQueued(ev.xkey)) return;
      }
    }
  }
  const std::uint16_t key = VirtualKeyOfKeysym(static_cast<std::uint32_t>(XLookupKeysym(&ev.xkey, 0)));
  // The held modifiers as they are once this key has gone down or up.
  TShiftState shift = ShiftOf(ev.xkey.state);
  const TShiftState own = ShiftOfKey(key);
  if (ev.type == KeyPress) {
    input.KeyDown(code, key, shift | own, false);
  } else {
    input.KeyUp(code, key, shift & ~own);
  }
}

bool X11Platform::State::IsDoubleClick(const XButtonEvent& b) {
  // A second press soon and near the first; a third starts a new pair.
  const bool dbl = haveLastLeft && !lastWasDouble && b.time - lastLeftPress <= 500 &&
                   std::abs(b.x_root - lastLeftX) <= 2 && std::abs(b.y_root - lastLeftY) <= 2;
  haveLastLeft = true;
  lastWasDouble = dbl;
  lastLeftPress = b.time;
  lastLeftX = b.x_root;
  lastLeftY = b.y_root;
  return dbl;
}

void X11Platform::State::OnButtonPress(XEvent& ev) {
  if (box) return;
  const XButtonEvent& b = ev.xbutton;
  // A click takes the keyboard; the wheel leaves it with the program in use.
  if (b.button <= Button3) {
    // (In a Wayland session the desktop gives it, to the window that stands
    // for the ruler there; taken from that window, KDE's would go nowhere.)
    if (xwayland.waylandSession) AskForKeyboard(b.time);
    else XSetInputFocus(dpy, win, RevertToPointerRoot, b.time);
  }
  const int x = b.x_root - WindowX(), y = b.y_root - WindowY();
  const TShiftState shift = ShiftOf(b.state);
  switch (b.button) {
    case Button4:
      input.Wheel(Input::kWheelNotch, shift);
      break;
    case Button5:
      input.Wheel(-Input::kWheelNotch, shift);
      break;
    case Button1:
      input.ButtonDown(TMouseButton::mbLeft, shift, x, y, IsDoubleClick(b));
      break;
    case Button2:
      input.ButtonDown(TMouseButton::mbMiddle, shift, x, y);
      break;
    case Button3:
      input.ButtonDown(TMouseButton::mbRight, shift, x, y);
      break;
    default:
      break;
  }
}

void X11Platform::State::OnButtonRelease(XEvent& ev) {
  if (box) return;
  const XButtonEvent& b = ev.xbutton;
  if (b.button < Button1 || b.button > Button3) return;
  const TMouseButton button = b.button == Button1   ? TMouseButton::mbLeft
                              : b.button == Button2 ? TMouseButton::mbMiddle
                                                    : TMouseButton::mbRight;
  input.ButtonUp(button, ShiftOf(b.state), b.x_root - WindowX(), b.y_root - WindowY());
}

void X11Platform::State::OnMotion(XEvent& ev) {
  if (box) return;
  // Only the latest position matters, of the moves that come next: a move
  // queued after a release or a key belongs after them.
  XEvent next;
  while (XEventsQueued(dpy, QueuedAlready) > 0 && (XPeekEvent(dpy, &next), next.type == MotionNotify) &&
         next.xmotion.window == win && !next.xmotion.send_event)
    XNextEvent(dpy, &ev);
  input.Motion(ShiftOf(ev.xmotion.state), ev.xmotion.x_root - WindowX(), ev.xmotion.y_root - WindowY());
}

void X11Platform::CreateRulerWindow(TFMain& form) {
  State& x = *x_;
  x.form = &form;
  x.input.SetForm(&form);
  x.left = ToX(std::int64_t{form.Left()} + x.monitors.monX);
  x.top = ToX(std::int64_t{form.Top()} + x.monitors.monY);
  x.width = form.Width();
  x.height = form.Height();

  XSetWindowAttributes a{};
  a.override_redirect = True;  // exact geometry, no frame, no taskbar entry
  a.background_pixel = x.PixelOf(ToPixel(kDefaultBgColor)) | x.opaque;
  a.border_pixel = 0;
  a.colormap = x.pictureColormap;  // (with the pictures' visual, x11_connection.h)
  // Moves matter to the form only during a drag, so they are asked for only
  // while a button is held: a pointer merely passing over costs nothing.
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                 ButtonMotionMask | StructureNotifyMask | FocusChangeMask;
  x.win = XCreateWindow(x.dpy, x.root, x.left, x.top, ToXSize(x.width), ToXSize(x.height), 0, x.pictureDepth,
                        InputOutput, x.pictureVisual,
                        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask |
                            (x.pictureColormap ? CWColormap : 0ul),
                        &a);
  x.gc = XCreateGC(x.dpy, x.win, 0, nullptr);

  SetWindowTitle(x.dpy, x.win, form.Caption(), x.netWmName, x.utf8String);
  XClassHint cls{const_cast<char*>("ruler"), const_cast<char*>("Ruler")};
  XSetClassHint(x.dpy, x.win, &cls);
  XSetWMProtocols(x.dpy, x.win, &x.wmDeleteWindow, 1);
  // The desktop's names, asked for in one round trip.
  enum { kPid, kType, kUtility, kState, kAbove, kSkipTaskbar, kSkipPager, kIcon, kCount };
  char* names[kCount] = {const_cast<char*>("_NET_WM_PID"), const_cast<char*>("_NET_WM_WINDOW_TYPE"),
                         const_cast<char*>("_NET_WM_WINDOW_TYPE_UTILITY"), const_cast<char*>("_NET_WM_STATE"),
                         const_cast<char*>("_NET_WM_STATE_ABOVE"), const_cast<char*>("_NET_WM_STATE_SKIP_TASKBAR"),
                         const_cast<char*>("_NET_WM_STATE_SKIP_PAGER"), const_cast<char*>("_NET_WM_ICON")};
  Atom atom[kCount] = {};
  XInternAtoms(x.dpy, names, kCount, False, atom);
  long pid = getpid();
  XChangeProperty(x.dpy, x.win, atom[kPid], XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid),
                  1);
  XChangeProperty(x.dpy, x.win, atom[kType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atom[kUtility]), 1);
  Atom states[] = {atom[kAbove], atom[kSkipTaskbar], atom[kSkipPager]};
  XChangeProperty(x.dpy, x.win, atom[kState], XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states),
                  3);
  // NOTE: 32-bit properties travel as longs, 64 bits wide on 64-bit systems.
  std::vector<long> icon = {kIconSize, kIconSize};
  for (std::uint32_t argb : AppIconArgb()) icon.push_back(static_cast<long>(argb));
  XChangeProperty(x.dpy, x.win, atom[kIcon], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void X11Platform::RunForm(TFMain& form) {
  State& x = *x_;
  CreateRulerWindow(form);
  form.RunHandler([&] { form.FormShow(); });
  // (Out of the way of the sharing dialog that a Wayland session's first run
  // will show, from the start.)
  if (x.xwayland.waylandSession && x.xwayland.portalToken.empty() && PortalScreen::Available()) x.StandAside(true);
  XMapRaised(x.dpy, x.win);
  XFlush(x.dpy);  // shown before the session bus is even reached
  x.StartPortal();
  while (!x.quit) x.Step();
  for (const State::Overlay& o : x.overlays.all)
    if (o.window) XUnmapWindow(x.dpy, o.window);
  XUnmapWindow(x.dpy, x.win);
  x.clipboard.SaveClipboard();
  XFlush(x.dpy);
}

void X11Platform::SetBounds(int left, int top, int width, int height) {
  State& x = *x_;
  x.left = ToX(std::int64_t{left} + x.monitors.monX);
  x.top = ToX(std::int64_t{top} + x.monitors.monY);
  x.width = width;
  x.height = height;
  XMoveResizeWindow(x.dpy, x.win, x.WindowX(), x.WindowY(), ToXSize(width), ToXSize(height));
  // The keyboard window stays under the ruler wherever it goes.
  if (x.xwayland.keyHelper) XMoveWindow(x.dpy, x.xwayland.keyHelper, x.WindowX(), x.WindowY());
}

int X11Platform::State::WindowX() const { return ToX(std::int64_t{left} + xwayland.asideX); }
int X11Platform::State::WindowY() const { return ToX(std::int64_t{top} + xwayland.asideY); }
TRect X11Platform::State::WindowRect() const {
  const int x = WindowX(), y = WindowY();
  return {x, y, Clamp32(std::int64_t{x} + width), Clamp32(std::int64_t{y} + height)};
}

void X11Platform::SetCaption(const std::string& utf8) {
  SetWindowTitle(x_->dpy, x_->win, utf8, x_->netWmName, x_->utf8String);
}

void X11Platform::SetTranslucent(bool on, std::uint8_t alpha) {
  State& x = *x_;
  if (on) {
    // NOTE: a compositor reads this from the top-level window; without one it does nothing.
    x.opacity = static_cast<unsigned long>(alpha) * 0x01010101ul;
    XChangeProperty(x.dpy, x.win, x.netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&x.opacity), 1);
  } else {
    x.opacity = 0;
    XDeleteProperty(x.dpy, x.win, x.netWmOpacity);
    XClearArea(x.dpy, x.win, 0, 0, 0, 0, True);  // the whole window is redrawn
  }
  XFlush(x.dpy);
}

void X11Platform::CancelMouseCapture() {
  State& x = *x_;
  if (!x.input.Dragging()) return;
  XUngrabPointer(x.dpy, CurrentTime);
  x.input.CaptureLost(0);
}

void X11Platform::ShowError(const std::string& text) { x_->ShowBox(text, false); }

void X11Platform::ShowInformation(const std::string& text) { x_->ShowBox(text, true); }

void X11Platform::State::ShowBox(const std::string& text, bool information) {
  State& x = *this;
  BoxContext at{x};
  at.owner = win;
  if (win && mapped) at.ruler = WindowRect();  // where it really stands
  at.primary = monitors.Primary();
  at.monitor = at.ruler ? monitors.Under(*at.ruler).Bounds : at.primary;
  at.scale = textScale;
  MessageBox box(at, kTitle, text, information ? MessageBox::Kind::Information : MessageBox::Kind::Error);
  MessageBox* outer = x.box;
  x.box = &box;
  while (!box.Done() && !x.closeRequested) x.Step();
  x.box = outer;
  if (x.win) x.RaiseAboveOthers();  // above the window manager's windows again, or under the outer box
  if (!outer && x.mapped) XSetInputFocus(x.dpy, x.win, RevertToPointerRoot, CurrentTime);
}

}  // namespace ruler
