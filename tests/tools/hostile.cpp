// An unfriendly X client, for the end-to-end tests: does one thing to a
// window another program owns and ends.
//
//   hostile destroy WINDOW        destroys it
//   hostile reparent WINDOW       puts it into a new window of ours, then destroys that
//   hostile clear WINDOW|owner    a forged SelectionClear of CLIPBOARD, sent to it (or to
//                                 CLIPBOARD's owner)
//   hostile randr WINDOW          a forged RRScreenChangeNotify saying 0x0, sent to it
//   hostile structure WINDOW      forged DestroyNotify, UnmapNotify, ReparentNotify and
//                                 MapNotify about it, sent to it
//   hostile drag WINDOW           a forged drag of it: a left-button press on it, a move
//                                 to -32768,-32768 and a release there, sent to it
//   hostile flood WINDOW [N]      asks WINDOW's client for the CLIPBOARD's text N times
//                                 (a million by default) as fast as the server takes it,
//                                 throwing the answers away; prints "sent N"
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: hostile destroy|reparent|clear|randr|structure|drag WINDOW | flood WINDOW [N]\n");
  return 2;
}

}  // namespace

// Requests for CLIPBOARD as UTF8_STRING, from a window of our own, as fast as
// the server takes them; answers are read and thrown away so that they pile
// up nowhere but at the target.
int Flood(Display* dpy, long n) {
  const Window root = DefaultRootWindow(dpy);
  const Window own = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False),
             property = XInternAtom(dpy, "HOSTILE_FLOOD", False);
  for (long i = 0; i < n; ++i) {
    XConvertSelection(dpy, clipboard, utf8, property, own, CurrentTime);
    if (i % 256 == 255) {
      XFlush(dpy);
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
      }
    }
  }
  XSync(dpy, False);
  XDestroyWindow(dpy, own);
  XCloseDisplay(dpy);
  std::printf("sent %ld\n", n);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "flood") {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    return Flood(dpy, std::atol(argv[3]));
  }
  if (argc == 3 && std::string(argv[1]) == "flood") {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    return Flood(dpy, 1000000);
  }
  if (argc != 3) return Usage();
  const std::string what = argv[1];
  const Window target = std::strtoul(argv[2], nullptr, 0);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "hostile: cannot open display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  if (what == "destroy") {
    XDestroyWindow(dpy, target);
  } else if (what == "reparent") {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    Window holder = XCreateWindow(dpy, root, 0, 0, 400, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect, &a);
    XMapWindow(dpy, holder);
    XReparentWindow(dpy, target, holder, 0, 0);
    XSync(dpy, False);
    XDestroyWindow(dpy, holder);
  } else if (what == "clear") {
    // To the window named, or with "owner" to the window that owns CLIPBOARD.
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Window to = std::string(argv[2]) == "owner" ? XGetSelectionOwner(dpy, clipboard) : target;
    if (!to) {
      std::fprintf(stderr, "hostile: no CLIPBOARD owner\n");
      return 1;
    }
    XEvent ev{};
    ev.xselectionclear.type = SelectionClear;
    ev.xselectionclear.display = dpy;
    ev.xselectionclear.window = to;
    ev.xselectionclear.selection = clipboard;
    ev.xselectionclear.time = CurrentTime;
    XSendEvent(dpy, to, False, NoEventMask, &ev);
  } else if (what == "randr") {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase)) {
      std::fprintf(stderr, "hostile: no RandR\n");
      return 1;
    }
    // Sent with no event mask, it goes to the client that made the window.
    XEvent ev{};
    auto* sc = reinterpret_cast<XRRScreenChangeNotifyEvent*>(&ev);
    sc->type = eventBase + RRScreenChangeNotify;
    sc->display = dpy;
    sc->window = target;
    sc->root = root;
    sc->width = sc->height = 0;
    sc->mwidth = sc->mheight = 0;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
  } else if (what == "structure") {
    // Sent with no event mask, each goes to the client that made the window.
    for (int type : {UnmapNotify, ReparentNotify, MapNotify, DestroyNotify}) {
      XEvent ev{};
      ev.xany.type = type;
      ev.xany.display = dpy;
      ev.xany.window = target;
      switch (type) {
        case DestroyNotify: ev.xdestroywindow.event = ev.xdestroywindow.window = target; break;
        case UnmapNotify: ev.xunmap.event = ev.xunmap.window = target; break;
        case MapNotify: ev.xmap.event = ev.xmap.window = target; break;
        case ReparentNotify:
          ev.xreparent.event = ev.xreparent.window = target;
          ev.xreparent.parent = root;
          break;
      }
      XSendEvent(dpy, target, False, NoEventMask, &ev);
    }
  } else if (what == "drag") {
    // Where the window is, so that the press lands on its face, away from its close mark.
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, target, root, 0, 0, &x, &y, &child);
    struct Step {
      int type, x, y;
    };
    for (const Step& step : {Step{ButtonPress, x + 100, y + 40}, Step{MotionNotify, x + 60, y + 40},
                             Step{MotionNotify, -32768, -32768}, Step{ButtonRelease, -32768, -32768}}) {
      XEvent ev{};
      ev.xany.type = step.type;
      ev.xany.display = dpy;
      ev.xany.window = target;
      if (step.type == MotionNotify) {
        ev.xmotion.root = root;
        ev.xmotion.x_root = step.x;
        ev.xmotion.y_root = step.y;
        ev.xmotion.x = step.x - x;
        ev.xmotion.y = step.y - y;
        ev.xmotion.state = Button1Mask;
        ev.xmotion.same_screen = True;
      } else {
        ev.xbutton.root = root;
        ev.xbutton.button = Button1;
        ev.xbutton.x_root = step.x;
        ev.xbutton.y_root = step.y;
        ev.xbutton.x = step.x - x;
        ev.xbutton.y = step.y - y;
        ev.xbutton.state = step.type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.same_screen = True;
      }
      XSendEvent(dpy, target, False, NoEventMask, &ev);
    }
  } else {
    return Usage();
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
