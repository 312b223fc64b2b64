#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "face/bitmap.h"
#include "face/glyphs.h"
#include "platform/x11/error_box.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

int g_signalWrite = -1;
int g_lastXError = 0;

// NOTE: any X error (a window that vanished, a pixel outside the screen) is
// recorded and ignored; the default handler would end the program.
int OnXError(Display*, XErrorEvent* e) {
  g_lastXError = e->error_code;
  return 0;
}

// The server went away (logout, a killed X server): end at once, saving nothing.
int OnXIOError(Display*) {
  static const char msg[] = "ruler: lost the connection to the display\n";
  ssize_t ignored = write(2, msg, sizeof msg - 1);
  (void)ignored;
  _exit(1);
}

void OnSignal(int) {
  char c = 1;
  ssize_t ignored = write(g_signalWrite, &c, 1);
  (void)ignored;
}

int MaskShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

int MaskBits(unsigned long mask) {
  int b = 0;
  for (mask >>= MaskShift(mask); mask & 1; mask >>= 1) ++b;
  return b;
}

unsigned ScaleTo8(unsigned long v, int bits) {
  if (bits >= 8) return static_cast<unsigned>(v >> (bits - 8));
  if (bits == 0) return 0;
  return static_cast<unsigned>((v * 255) / ((1ul << bits) - 1));
}

// Windows virtual-key codes for the keys the ruler and its users care about.
std::uint16_t VirtualKey(KeySym ks) {
  switch (ks) {
    case XK_Left: case XK_KP_Left: return vk::Left;
    case XK_Right: case XK_KP_Right: return vk::Right;
    case XK_Up: case XK_KP_Up: return vk::Up;
    case XK_Down: case XK_KP_Down: return vk::Down;
    case XK_Escape: return vk::Escape;
    case XK_space: return vk::Space;
    case XK_Return: case XK_KP_Enter: return vk::Return;
    case XK_Shift_L: case XK_Shift_R: return vk::Shift;
    case XK_Control_L: case XK_Control_R: return vk::Control;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return vk::Menu;
    case XK_BackSpace: return 8;
    case XK_Tab: return 9;
    case XK_Prior: return 33;
    case XK_Next: return 34;
    case XK_End: return 35;
    case XK_Home: return 36;
    case XK_Insert: return 45;
    case XK_Delete: return 46;
    case XK_equal: case XK_plus: return vk::OemPlus;
    case XK_minus: case XK_underscore: return vk::OemMinus;
    case XK_KP_Add: return vk::Add;
    case XK_KP_Subtract: return vk::Subtract;
    default: break;
  }
  if (ks >= XK_a && ks <= XK_z) return static_cast<std::uint16_t>('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return static_cast<std::uint16_t>('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return static_cast<std::uint16_t>('0' + (ks - XK_0));
  if (ks >= XK_F1 && ks <= XK_F24) return static_cast<std::uint16_t>(112 + (ks - XK_F1));
  return 0;
}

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

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetWindowTitle(Display* dpy, Window w, const std::string& utf8, Atom netWmName, Atom utf8String) {
  XChangeProperty(dpy, w, netWmName, utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XTextProperty tp{};
  char* list[] = {const_cast<char*>(utf8.c_str())};
  if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &tp) >= Success) {
    XSetWMName(dpy, w, &tp);
    XFree(tp.value);
  }
}

// --- State -------------------------------------------------------------------

unsigned long X11Platform::State::PixelOf(std::uint32_t rgb) const {
  auto part = [](unsigned v8, unsigned long mask) {
    int bits = MaskBits(mask);
    unsigned long v = bits >= 8 ? static_cast<unsigned long>(v8) << (bits - 8) : v8 >> (8 - bits);
    return (v << MaskShift(mask)) & mask;
  };
  return part((rgb >> 16) & 0xFF, visual->red_mask) | part((rgb >> 8) & 0xFF, visual->green_mask) |
         part(rgb & 0xFF, visual->blue_mask);
}

std::uint32_t X11Platform::State::RgbOf(unsigned long p) const {
  auto part = [&](unsigned long mask) { return ScaleTo8((p & mask) >> MaskShift(mask), MaskBits(mask)); };
  return (part(visual->red_mask) << 16) | (part(visual->green_mask) << 8) | part(visual->blue_mask);
}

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

// The form's 32 ms timer, run only while it can matter. With XInput 2 the
// ruler sleeps while the pointer rests: raw motion wakes it, it then ticks
// every 32 ms as the form asks, and once the pointer has been still for a few
// ticks it goes back to sleep, listening again. Warps make no raw motion: the
// ruler's own ticks at once, and a slow poll catches other programs'.
// Without XInput 2 the timer simply runs.
void X11Platform::State::Tick() {
  const std::int64_t now = NowMs();
  if (!timerOn || now < NextDue()) return;
  const bool sleeping = xiOpcode >= 0 && !ticking;
  // NOTE: a monitor laid out with RandR 1.5 (xrandr --setmonitor) is announced
  // to no one, so the layout is also read again now and then.
  if (now - monitorsReadAt >= kMonitorCheckMs) RefreshMonitor();
  const TPoint before = lastPointer;
  form->RunHandler([&] { form->MouseTimerTimer(); });
  if (!timerOn) return;  // the handler closed the ruler
  const bool moved = lastPointer != before;
  if (sleeping) {
    nextPoll = now + RestingPoll();
    if (moved) WakeTicks(now);
    return;
  }
  nextTick += interval;
  if (nextTick <= now) nextTick = now + interval;  // late: no burst of ticks to catch up
  stillTicks = moved ? 0 : stillTicks + 1;
  if (stillTicks >= kStillTicksBeforeSleep && RawMotionAvailable()) {
    ticking = false;
    nextPoll = now + RestingPoll();
    SelectRawMotion(true);
    // A move between the last tick and listening again would go unseen.
    if (QueryPointer() != lastPointer) WakeTicks(now);
  }
}

std::int64_t X11Platform::State::NextDue() const { return xiOpcode >= 0 && !ticking ? nextPoll : nextTick; }

void X11Platform::State::WakeTicks(std::int64_t now) {
  if (!timerOn || ticking) return;
  ticking = true;
  stillTicks = 0;
  nextTick = now;
  if (xiOpcode >= 0) SelectRawMotion(false);  // the ticks poll now; raw motion would only wake us more
}

bool X11Platform::State::RawMotionAvailable() {
  // Asked the first time the pointer rests, not at start: two round trips
  // fewer before the first frame.
  if (xiOpcode == kNotAskedYet) {
    // XInput 2.2, so that raw motion keeps coming while another client holds a grab.
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
      xiOpcode = -1;
  }
  return xiOpcode >= 0;
}

void X11Platform::State::SelectRawMotion(bool on) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(dpy, root, &mask, 1);
}

TPoint X11Platform::State::QueryPointer() {
  // NOTE: asked through XCB, which reads only the reply; Xlib's XQueryPointer
  // makes several empty reads of the socket around it.
  xcb_connection_t* c = XGetXCBConnection(dpy);
  xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  if (!r) return lastPointer;
  const TPoint p{r->root_x, r->root_y};
  std::free(r);
  return p;
}

void X11Platform::State::Step() {
  // NOTE: XPending reads the socket every time it is asked; an idle ruler
  // wakes 31 times a second, so the queue is asked first and the socket is
  // read only when poll() says something came.
  XFlush(dpy);
  if (XEventsQueued(dpy, QueuedAlready) == 0) {
    int timeout = -1;
    if (timerOn) timeout = static_cast<int>(std::max<std::int64_t>(0, NextDue() - NowMs()));
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    int r = poll(fds, 2, timeout);
    if (r < 0 && errno != EINTR) {
      std::perror("ruler: poll");
      quit = true;
      return;
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      char buf[16];
      while (read(signalPipe[0], buf, sizeof buf) > 0) {
      }
      // SIGINT or SIGTERM: open boxes give way first, then the ruler closes as on Esc.
      closeRequested = true;
    }
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) XEventsQueued(dpy, QueuedAfterReading);
  }
  if (closeRequested) {
    if (!box && !quit) {
      closeRequested = false;
      form->RunHandler([&] { form->Close(); });
    }
    return;
  }
  Tick();
  // Once the application is ending only an open error box still takes events.
  while ((box || !quit) && XEventsQueued(dpy, QueuedAlready) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (box && box->Handle(ev)) continue;
    HandleEvent(ev);
  }
}

// --- Events --------------------------------------------------------------------
// The root's events keep the ruler on top and follow the screen; the ruler
// window's own go through a table, one small handler per kind, as the form
// expects them. Input is ignored while an error box is open.

void X11Platform::State::HandleEvent(XEvent& ev) {
  if (randrEventBase >= 0 && (ev.type == randrEventBase + RRScreenChangeNotify ||
                              ev.type == randrEventBase + RRNotify)) {  // the screen, an output or a CRTC changed
    // Another client can send these too: only the server's own count, and
    // even then the layout is read back from the server.
    if (ev.xany.send_event) return;
    if (ev.type == randrEventBase + RRScreenChangeNotify) XRRUpdateConfiguration(&ev);
    RefreshMonitor();
    return;
  }
  if (shmAvailable && ev.type == shmCompletionType) {
    shmBusy = false;
    return;
  }
  if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode) {
    if (ev.xcookie.evtype == XI_RawMotion) WakeTicks(NowMs());
    return;
  }
  if (ev.xany.window == root) {
    OnRootEvent(ev);
    return;
  }
  if (loupe && ev.xany.window == loupe) {
    if (ev.type == Expose && ev.xexpose.count == 0) PutLoupe();
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == loupe) OnLoupeDestroyed();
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
    h[ClientMessage] = &State::OnClientMessage;
    h[KeyPress] = &State::OnKey;
    h[KeyRelease] = &State::OnKey;
    h[ButtonPress] = &State::OnButtonPress;
    h[ButtonRelease] = &State::OnButtonRelease;
    h[MotionNotify] = &State::OnMotion;
    h[SelectionRequest] = &State::OnSelectionRequest;
    h[SelectionClear] = &State::OnSelectionClear;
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
  } else if (ev.type == ConfigureNotify) {
    if (ev.xconfigure.window == root) RefreshMonitor();
    else if (ev.xconfigure.window != win && !ev.xconfigure.override_redirect && OrdinaryWindowAbove())
      RaiseAboveOthers();
  }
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
    if (!seenSelf) continue;
    XWindowAttributes a;
    covered = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && !a.override_redirect;
  }
  if (children) XFree(children);
  return covered;
}

void X11Platform::State::RaiseAboveOthers() {
  XRaiseWindow(dpy, win);
  if (loupeMapped) XRaiseWindow(dpy, loupe);
  if (box) box->Raise();
}

void X11Platform::State::OnExpose(XEvent& ev) {
  wholeFaceNeeded = true;  // what the window showed is gone
  if (ev.xexpose.count == 0) form->RunHandler([&] { form->FormPaint(); });
}

void X11Platform::State::OnMap(XEvent&) {
  mapped = true;
  if (!focusedOnce) {
    focusedOnce = true;
    XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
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

// The loupe destroyed by another client counts as closed; L opens a new one.
void X11Platform::State::OnLoupeDestroyed() {
  loupe = 0;
  loupeMapped = false;
  loupeImage.clear();
  if (form->loupe.Visible) form->RunHandler([&] { form->ToggleLoupe(); });
}

void X11Platform::State::OnFocusIn(XEvent& ev) {
  if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return;
  // Keys already down as the keyboard arrives went down elsewhere; their
  // repeats and their release are not the ruler's.
  char keys[32];
  XQueryKeymap(dpy, keys);
  for (unsigned code = 0; code < 256; ++code)
    if ((keys[code / 8] >> (code % 8)) & 1) {
      if (!keysDown.test(code)) heldElsewhere.set(code);
    } else {
      heldElsewhere.reset(code);
    }
}

void X11Platform::State::OnClientMessage(XEvent& ev) {
  if (box) return;
  if (ev.xclient.message_type == wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == wmDeleteWindow)
    form->RunHandler([&] { form->Close(); });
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
    if (XEventsQueued(dpy, QueuedAfterReading) == 0) {
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, kRepeatPressWaitMs);
    }
    XEvent next;
    if (XEventsQueued(dpy, QueuedAfterReading) > 0 && (XPeekEvent(dpy, &next), next.type == KeyPress) &&
        next.xkey.window == win && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time)
      return;
    // A key that went down before the ruler had the keyboard (the Enter that
    // started it from a terminal) is not the ruler's to act on when it comes up.
    if (!keysDown.test(code)) {
      heldElsewhere.reset(code);
      return;
    }
    keysDown.reset(code);
  } else if (!heldElsewhere.test(code)) {
    keysDown.set(code);  // a fresh press, not the repeat of a key held before the ruler had the keyboard
  }
  const std::uint16_t key = VirtualKey(XLookupKeysym(&ev.xkey, 0));
  // The held modifiers as they are once this key has gone down or up.
  TShiftState shift = ShiftOf(ev.xkey.state);
  const TShiftState own = ShiftOfKey(key);
  if (ev.type == KeyPress) {
    shift |= own;
    form->RunHandler([&] { form->FormKeyDown(key, shift); });
  } else {
    shift &= ~own;
    form->RunHandler([&] { form->FormKeyUp(key, shift); });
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
  if (b.button <= Button3) XSetInputFocus(dpy, win, RevertToPointerRoot, b.time);
  const int x = b.x_root - left, y = b.y_root - top;
  const TShiftState shift = ShiftOf(b.state);
  switch (b.button) {
    case Button4:
      form->RunHandler([&] { form->FormMouseWheelUp(shift); });
      break;
    case Button5:
      form->RunHandler([&] { form->FormMouseWheelDown(shift); });
      break;
    case Button1: {
      const bool dbl = IsDoubleClick(b);
      leftHeld = true;
      if (dbl) form->RunHandler([&] { form->FormDblClick(); });
      form->RunHandler([&] { form->FormMouseDown(TMouseButton::mbLeft, shift, x, y); });
      break;
    }
    case Button2:
      form->RunHandler([&] { form->FormMouseDown(TMouseButton::mbMiddle, shift, x, y); });
      break;
    case Button3:
      form->RunHandler([&] { form->FormMouseDown(TMouseButton::mbRight, shift, x, y); });
      break;
    default:
      break;
  }
}

void X11Platform::State::OnButtonRelease(XEvent& ev) {
  if (box) return;
  const XButtonEvent& b = ev.xbutton;
  TMouseButton button;
  if (b.button == Button1) {
    if (!leftHeld) return;  // its press went elsewhere, or its capture was cancelled
    leftHeld = false;
    button = TMouseButton::mbLeft;
  } else if (b.button == Button2) {
    button = TMouseButton::mbMiddle;
  } else if (b.button == Button3) {
    button = TMouseButton::mbRight;
  } else {
    return;
  }
  const int x = b.x_root - left, y = b.y_root - top;
  const TShiftState shift = ShiftOf(b.state);
  form->RunHandler([&] { form->FormMouseUp(button, shift, x, y); });
}

// Another program asks for the clipboard's text. It gets it as UTF8_STRING,
// STRING or TEXT, or the list of those; anything else is refused, as is a
// request for a selection the ruler does not hold. A requestor that vanished
// meanwhile only makes an X error, which is ignored.
void X11Platform::State::OnSelectionRequest(XEvent& ev) {
  const XSelectionRequestEvent& req = ev.xselectionrequest;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = dpy;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = req.property != None ? req.property : req.target;  // an old client names no property
  if (req.selection != clipboard || clipboardText.empty()) {
    reply.property = None;
  } else if (req.target == targets) {
    const Atom offered[] = {targets, utf8String, XA_STRING, textAtom};
    XChangeProperty(dpy, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 4);
  } else if (req.target == utf8String || req.target == XA_STRING || req.target == textAtom) {
    // The text is "#RRGGBB": the same bytes in every one of these.
    XChangeProperty(dpy, req.requestor, reply.property, req.target == XA_STRING ? XA_STRING : utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(clipboardText.data()),
                    static_cast<int>(clipboardText.size()));
  } else {
    reply.property = None;
  }
  XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy);
}

// Another program copied since: the text is no longer ours to offer. A clear
// sent by a client rather than the server says nothing, and neither does one
// for a selection the ruler still owns.
void X11Platform::State::OnSelectionClear(XEvent& ev) {
  if (ClipboardTakenOver(ev)) clipboardText.clear();
}

bool X11Platform::State::ClipboardTakenOver(const XEvent& ev) {
  return !ev.xany.send_event && ev.xselectionclear.selection == clipboard &&
         XGetSelectionOwner(dpy, clipboard) != win;
}

void X11Platform::State::OnMotion(XEvent& ev) {
  if (box) return;
  // Only the latest position matters, of the moves that come next: a move
  // queued after a release or a key belongs after them.
  XEvent next;
  while (XEventsQueued(dpy, QueuedAlready) > 0 && (XPeekEvent(dpy, &next), next.type == MotionNotify) &&
         next.xmotion.window == win)
    XNextEvent(dpy, &ev);
  const int x = ev.xmotion.x_root - left, y = ev.xmotion.y_root - top;
  const TShiftState shift = ShiftOf(ev.xmotion.state);
  form->RunHandler([&] { form->FormMouseMove(shift, x, y); });
}

// --- X11Platform ---------------------------------------------------------------

X11Platform::X11Platform() : x_(std::make_unique<State>()) {}

X11Platform::~X11Platform() {
  if (!x_->dpy) return;
  x_->FreeSharedImage();
  if (x_->gc) XFreeGC(x_->dpy, x_->gc);
  if (x_->loupe) XDestroyWindow(x_->dpy, x_->loupe);
  if (x_->win && !x_->winGone) XDestroyWindow(x_->dpy, x_->win);
  XCloseDisplay(x_->dpy);
  for (int fd : x_->signalPipe)
    if (fd >= 0) close(fd);
}

bool X11Platform::Open(std::string& why) {
  const char* name = std::getenv("DISPLAY");
  x_->dpy = XOpenDisplay(nullptr);
  if (!x_->dpy) {
    why = std::string("cannot open display \"") + (name ? name : "") + "\"";
    return false;
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  x_->screen = DefaultScreen(x_->dpy);
  x_->root = RootWindow(x_->dpy, x_->screen);
  x_->visual = DefaultVisual(x_->dpy, x_->screen);
  x_->depth = DefaultDepth(x_->dpy, x_->screen);

  int errorBase = 0;
  if (XRRQueryExtension(x_->dpy, &x_->randrEventBase, &errorBase)) {
    XRRSelectInput(x_->dpy, x_->root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    x_->randrEventBase = -1;
  }
  x_->RefreshMonitor();
  XSelectInput(x_->dpy, x_->root, SubstructureNotifyMask | StructureNotifyMask);

  // The face through shared memory, when the server is on this machine.
  x_->shmAvailable = XShmQueryExtension(x_->dpy);
  if (x_->shmAvailable) x_->shmCompletionType = XShmGetEventBase(x_->dpy) + ShmCompletion;


  // Held keys repeat as presses with one release at the end.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x_->dpy, True, &supported);

  // All in one round trip.
  char* names[] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("WM_DELETE_WINDOW"),
                   const_cast<char*>("UTF8_STRING"), const_cast<char*>("_NET_WM_NAME"),
                   const_cast<char*>("_NET_WM_WINDOW_OPACITY"), const_cast<char*>("CLIPBOARD"),
                   const_cast<char*>("TARGETS"), const_cast<char*>("TEXT")};
  Atom atoms[8] = {};
  XInternAtoms(x_->dpy, names, 8, False, atoms);
  x_->wmProtocols = atoms[0];
  x_->wmDeleteWindow = atoms[1];
  x_->utf8String = atoms[2];
  x_->netWmName = atoms[3];
  x_->netWmOpacity = atoms[4];
  x_->clipboard = atoms[5];
  x_->targets = atoms[6];
  x_->textAtom = atoms[7];

  if (pipe2(x_->signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = "cannot create a pipe";
    return false;
  }
  g_signalWrite = x_->signalPipe[1];
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void X11Platform::CreateRulerWindow(TFMain& form) {
  State& x = *x_;
  x.form = &form;
  x.left = form.Left() + x.monX;
  x.top = form.Top() + x.monY;
  x.width = form.Width();
  x.height = form.Height();

  XSetWindowAttributes a{};
  a.override_redirect = True;  // exact geometry, no frame, no taskbar entry
  a.background_pixel = x.PixelOf(ToPixel(kDefaultBgColor));
  a.border_pixel = 0;
  // Moves matter to the form only during a drag, so they are asked for only
  // while a button is held: a pointer merely passing over costs nothing.
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                 ButtonMotionMask | StructureNotifyMask | FocusChangeMask;
  x.win = XCreateWindow(x.dpy, x.root, x.left, x.top, static_cast<unsigned>(x.width),
                        static_cast<unsigned>(x.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &a);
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
  XMapRaised(x.dpy, x.win);
  while (!x.quit) x.Step();
  if (x.loupe) XUnmapWindow(x.dpy, x.loupe);
  XUnmapWindow(x.dpy, x.win);
  x.SaveClipboard();
  XFlush(x.dpy);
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
  XImage* img = XGetImage(x.dpy, x.root, rx, ry, 1, 1, AllPlanes, ZPixmap);
  if (!img) return kInvalidColor;
  unsigned long pixel = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return FromPixel(x.RgbOf(pixel));
}

TSize X11Platform::PrimaryScreenSize() { return {x_->monW, x_->monH}; }

const SystemColors& X11Platform::SysColors() { return SystemColors::Classic(); }

void X11Platform::SetBounds(int left, int top, int width, int height) {
  State& x = *x_;
  left += x.monX;
  top += x.monY;
  x.left = left;
  x.top = top;
  x.width = width;
  x.height = height;
  XMoveResizeWindow(x.dpy, x.win, left, top, static_cast<unsigned>(std::max(width, 1)),
                    static_cast<unsigned>(std::max(height, 1)));
}

void X11Platform::SetCaption(const std::string& utf8) {
  SetWindowTitle(x_->dpy, x_->win, utf8, x_->netWmName, x_->utf8String);
}

void X11Platform::SetTranslucent(bool on, std::uint8_t alpha) {
  State& x = *x_;
  if (on) {
    // NOTE: a compositor reads this from the top-level window; without one it does nothing.
    unsigned long opacity = static_cast<unsigned long>(alpha) * 0x01010101ul;
    XChangeProperty(x.dpy, x.win, x.netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&opacity), 1);
  } else {
    XDeleteProperty(x.dpy, x.win, x.netWmOpacity);
    XClearArea(x.dpy, x.win, 0, 0, 0, 0, True);  // the whole window is redrawn
  }
  XFlush(x.dpy);
}

// The face goes to the window as the part that changed since the last frame
// (the readouts and the swatch; the scale stays), in one request, through
// shared memory when the server offers it. What lands on the window is
// exactly the face drawn whole: the window's copy of it is known, and after
// an exposure or a resize the whole face is sent.
void X11Platform::Present(const TBitmap& face) {
  State& x = *x_;
  const int w = face.Width(), h = face.Height();
  if (w <= 0 || h <= 0) return;
  const std::uint32_t* src = face.Pixels();
  if (!x.DirectVisual()) {
    x.PutPicture(x.win, src, w, h, 0, 0, w, h);
    XFlush(x.dpy);
    return;
  }
  // The rectangle [x0, x1) x [y0, y1) that differs from what the window shows.
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (!x.wholeFaceNeeded && x.shownW == w && x.shownH == h) {
    x0 = w;
    x1 = 0;
    y0 = -1;
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* a = src + static_cast<size_t>(y) * w;
      const std::uint32_t* b = x.shown.data() + static_cast<size_t>(y) * w;
      if (std::equal(a, a + w, b)) continue;
      if (y0 < 0) y0 = y;
      y1 = y + 1;
      int l = 0, r = w;
      while (a[l] == b[l]) ++l;
      while (a[r - 1] == b[r - 1]) --r;
      x0 = std::min(x0, l);
      x1 = std::max(x1, r);
    }
    if (y0 < 0) return;  // the window shows this face already
  }
  // Copies the changed rectangle of the face into an image of the same size.
  auto copyChanged = [&](std::uint32_t* dst) {
    for (int y = y0; y < y1; ++y)
      std::copy(src + static_cast<size_t>(y) * w + x0, src + static_cast<size_t>(y) * w + x1,
                dst + static_cast<size_t>(y) * w + x0);
  };
  x.shown.resize(static_cast<size_t>(w) * h);
  copyChanged(x.shown.data());
  x.shownW = w;
  x.shownH = h;
  x.wholeFaceNeeded = false;
  const unsigned rw = static_cast<unsigned>(x1 - x0), rh = static_cast<unsigned>(y1 - y0);
  // The first frame goes the plain way: setting up shared memory costs a
  // round trip that would only delay it.
  const bool first = !x.framesSent++;
  if (!first && x.SharedImage(w, h)) {
    copyChanged(reinterpret_cast<std::uint32_t*>(x.shmImage->data));
    XShmPutImage(x.dpy, x.win, x.gc, x.shmImage, x0, y0, x0, y0, rw, rh, True);
    x.shmBusy = true;
  } else {
    x.PutPicture(x.win, src, w, h, x0, y0, static_cast<int>(rw), static_cast<int>(rh));
  }
  XFlush(x.dpy);
}

bool X11Platform::State::DirectVisual() const {
  return visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
         (depth == 24 || depth == 32);
}

void X11Platform::State::PutPicture(Window to, const std::uint32_t* px, int w, int h, int x0, int y0, int rw,
                                    int rh) {
  XImage* img = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 32, 0);
  if (!img) return;
  std::vector<char> converted;
  if (DirectVisual()) {
    img->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(px));
    img->byte_order = LSBFirst;  // our words are in this machine's order
    img->bytes_per_line = w * 4;
    img->bits_per_pixel = 32;
  } else {
    converted.resize(static_cast<size_t>(img->bytes_per_line) * h);
    img->data = converted.data();
    for (int yy = y0; yy < y0 + rh; ++yy)
      for (int xx = x0; xx < x0 + rw; ++xx) XPutPixel(img, xx, yy, PixelOf(px[static_cast<size_t>(yy) * w + xx]));
  }
  XPutImage(dpy, to, gc, img, x0, y0, x0, y0, static_cast<unsigned>(rw), static_cast<unsigned>(rh));
  img->data = nullptr;
  XDestroyImage(img);
}

bool X11Platform::State::SharedImage(int w, int h) {
  if (!shmAvailable) return false;
  // The server may still be reading the last frame: only its completion says it is done.
  XEvent ev;
  while (shmBusy && XCheckTypedEvent(dpy, shmCompletionType, &ev)) shmBusy = false;
  if (shmBusy) return false;
  if (shmImage && shmImage->width == w && shmImage->height == h) return true;
  FreeSharedImage();
  shmImage = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shmInfo,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!shmImage) return shmAvailable = false;
  shmInfo.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shmImage->bytes_per_line) * h, IPC_CREAT | 0600);
  if (shmInfo.shmid >= 0) {
    shmInfo.shmaddr = shmImage->data = static_cast<char*>(shmat(shmInfo.shmid, nullptr, 0));
    if (shmInfo.shmaddr == reinterpret_cast<char*>(-1)) shmInfo.shmaddr = shmImage->data = nullptr;
  }
  g_lastXError = 0;
  const bool attached = shmInfo.shmaddr && XShmAttach(dpy, &shmInfo) && (XSync(dpy, False), g_lastXError == 0);
  // Marked for removal now: it goes once both sides have let go, however the program ends.
  if (shmInfo.shmid >= 0) shmctl(shmInfo.shmid, IPC_RMID, nullptr);
  if (!attached || shmImage->bytes_per_line != w * 4 || shmImage->bits_per_pixel != 32) {
    // NOTE: a server on another machine cannot reach our memory; the plain path serves.
    if (attached) XShmDetach(dpy, &shmInfo);
    FreeSharedImage(false);
    return shmAvailable = false;
  }
  shmAttached = true;
  return true;
}

void X11Platform::State::FreeSharedImage(bool detach) {
  if (shmAttached && detach) XShmDetach(dpy, &shmInfo);
  shmAttached = false;
  if (shmInfo.shmaddr) shmdt(shmInfo.shmaddr);
  shmInfo = {};
  if (shmImage) {
    shmImage->data = nullptr;
    XDestroyImage(shmImage);
  }
  shmImage = nullptr;
}

void X11Platform::CancelMouseCapture() {
  State& x = *x_;
  if (!x.leftHeld) return;
  x.leftHeld = false;
  XUngrabPointer(x.dpy, CurrentTime);
  x.form->RunHandler([&] { x.form->FormMouseUp(TMouseButton::mbLeft, 0, -1, -1); });
}

bool X11Platform::StartTimer(int intervalMs) {
  State& x = *x_;
  x.timerOn = true;
  x.interval = intervalMs;
  x.nextTick = NowMs() + intervalMs;
  x.ticking = true;  // until the pointer is seen resting
  x.stillTicks = 0;
  return true;
}

void X11Platform::StopTimer() {
  State& x = *x_;
  x.timerOn = false;
  if (x.xiOpcode >= 0 && !x.ticking) x.SelectRawMotion(false);
  x.ticking = false;
}

void X11Platform::ShowError(const std::string& text) { x_->ShowBox(text, false); }

void X11Platform::ShowInformation(const std::string& text) { x_->ShowBox(text, true); }

void X11Platform::CopyText(const std::string& utf8) {
  State& x = *x_;
  x.clipboardText = utf8;
  XSetSelectionOwner(x.dpy, x.clipboard, x.win, CurrentTime);
  if (XGetSelectionOwner(x.dpy, x.clipboard) != x.win) x.clipboardText.clear();
}

void X11Platform::State::ShowBox(const std::string& text, bool information) {
  State& x = *this;
  ErrorBox box(x, kTitle, text, information ? ErrorBox::Kind::Information : ErrorBox::Kind::Error);
  ErrorBox* outer = x.box;
  x.box = &box;
  while (!box.Done() && !x.closeRequested) x.Step();
  x.box = outer;
  if (outer) outer->Raise();
  else if (x.mapped) XSetInputFocus(x.dpy, x.win, RevertToPointerRoot, CurrentTime);
}

void X11Platform::Terminate() { x_->quit = true; }

std::int64_t X11Platform::Milliseconds() { return NowMs(); }

void X11Platform::SetRestingTick(int ms) {
  State& x = *x_;
  x.restingTickMs = ms;
  if (x.timerOn && !x.ticking) x.nextPoll = std::min(x.nextPoll, NowMs() + x.RestingPoll());
}

// --- The loupe ---------------------------------------------------------------------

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
    for (const TRect& m : x.monitors)
      if (m.Contains({rx, ry})) return true;
    return false;
  };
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

void X11Platform::State::CreateLoupe() {
  XSetWindowAttributes a{};
  a.override_redirect = True;  // no frame, no focus, no taskbar entry, placed exactly
  a.background_pixmap = None;  // the picture covers it all
  a.border_pixel = 0;
  a.event_mask = ExposureMask | StructureNotifyMask;  // also told when another client destroys it
  loupe = XCreateWindow(dpy, root, loupeX, loupeY, static_cast<unsigned>(loupeW), static_cast<unsigned>(loupeH), 0,
                        CopyFromParent, InputOutput, CopyFromParent,
                        CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWEventMask, &a);
  // Clicks go through it to whatever lies below.
  XShapeCombineRectangles(dpy, loupe, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  SetWindowTitle(dpy, loupe, std::string(kTitle) + ": loupe", netWmName, utf8String);
  XClassHint cls{const_cast<char*>("ruler"), const_cast<char*>("Ruler")};
  XSetClassHint(dpy, loupe, &cls);
}

void X11Platform::State::PutLoupe() {
  if (loupe && !loupeImage.empty()) PutPicture(loupe, loupeImage.data(), loupeW, loupeH, 0, 0, loupeW, loupeH);
}

void X11Platform::ShowLoupe(TPoint topLeft, const TBitmap& image) {
  State& x = *x_;
  const int lx = topLeft.X + x.monX, ly = topLeft.Y + x.monY, w = image.Width(), h = image.Height();
  if (w <= 0 || h <= 0) return;
  const bool moved = lx != x.loupeX || ly != x.loupeY || w != x.loupeW || h != x.loupeH;
  if (!x.loupe) {
    x.loupeX = lx, x.loupeY = ly, x.loupeW = w, x.loupeH = h;
    x.CreateLoupe();
  } else if (moved) {
    x.loupeX = lx, x.loupeY = ly, x.loupeW = w, x.loupeH = h;
    XMoveResizeWindow(x.dpy, x.loupe, lx, ly, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  const std::uint32_t* px = image.Pixels();
  // A still screen looks the same four times a second: nothing to send then.
  if (!moved && x.loupeMapped && x.loupeImage.size() == static_cast<size_t>(w) * h &&
      std::equal(x.loupeImage.begin(), x.loupeImage.end(), px))
    return;
  x.loupeImage.assign(px, px + static_cast<size_t>(w) * h);
  if (!x.loupeMapped) {
    XMapRaised(x.dpy, x.loupe);
    x.loupeMapped = true;
  }
  x.PutLoupe();
  XFlush(x.dpy);
}

void X11Platform::HideLoupe() {
  State& x = *x_;
  if (!x.loupeMapped) return;
  XUnmapWindow(x.dpy, x.loupe);
  x.loupeMapped = false;
  XFlush(x.dpy);
}

// --- The clipboard at the end ---------------------------------------------------------

// The freedesktop clipboard manager convention: the manager is asked to
// convert CLIPBOARD_MANAGER to SAVE_TARGETS, naming the targets to keep; it
// then asks the ruler for them and answers when it has them. The ruler waits
// for that answer a moment, serving the requests meanwhile.
void X11Platform::State::SaveClipboard() {
  if (clipboardText.empty() || XGetSelectionOwner(dpy, clipboard) != win) return;
  char* names[] = {const_cast<char*>("CLIPBOARD_MANAGER"), const_cast<char*>("SAVE_TARGETS"),
                   const_cast<char*>("RULER_SAVE_TARGETS")};
  Atom atoms[3] = {};
  XInternAtoms(dpy, names, 3, False, atoms);
  if (XGetSelectionOwner(dpy, atoms[0]) == None) return;  // no manager: the text goes with the ruler
  const Atom keep[] = {utf8String, XA_STRING};
  XChangeProperty(dpy, win, atoms[2], XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(keep), 2);
  XConvertSelection(dpy, atoms[0], atoms[1], atoms[2], win, CurrentTime);
  XFlush(dpy);
  const std::int64_t deadline = NowMs() + 2000;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == SelectionRequest && ev.xselectionrequest.owner == win) OnSelectionRequest(ev);
      else if (ev.type == SelectionNotify && ev.xselection.selection == atoms[0]) return;
      else if (ev.type == SelectionClear && ClipboardTakenOver(ev)) return;
    }
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

}  // namespace ruler
