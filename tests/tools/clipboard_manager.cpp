// A clipboard manager as the freedesktop convention describes one, for the
// end-to-end tests: it owns CLIPBOARD_MANAGER; asked to convert it to
// SAVE_TARGETS, it fetches the clipboard's text as UTF8_STRING from its owner,
// answers the request, then owns CLIPBOARD itself and serves the text.
// Prints "ready" once it manages, and "saved: TEXT" after each save.
//
//   clipboard_manager              as described
//   clipboard_manager wait MS      waits MS milliseconds before fetching the text
//   clipboard_manager flood        never saves: asked to, it asks the owner for
//                                  the text over and over, as fast as the server
//                                  takes it, until the owner's window is gone
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Answers a request: with `property` when it was met, None when refused.
void Reply(Display* dpy, const XSelectionRequestEvent& req, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = property;
  XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy);
}

int ErrorsIgnored(Display*, XErrorEvent*) { return 0; }

// Asks for the text until the owner's window is gone (an error then, ignored).
void Flood(Display* dpy, Window win, Atom clipboard, Atom utf8, Atom into, Window owner) {
  XSetErrorHandler(ErrorsIgnored);
  std::printf("flooding\n");
  std::fflush(stdout);
  for (long i = 0;; ++i) {
    XConvertSelection(dpy, clipboard, utf8, into, win, CurrentTime);
    if (i % 256 == 255) {
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
      }
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, owner, &a)) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool flood = argc == 2 && std::strcmp(argv[1], "flood") == 0;
  const long waitMs = argc == 3 && std::strcmp(argv[1], "wait") == 0 ? std::atol(argv[2]) : 0;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  const Atom manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
  const Atom saveTargets = XInternAtom(dpy, "SAVE_TARGETS", False);
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom targets = XInternAtom(dpy, "TARGETS", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  const Atom fetched = XInternAtom(dpy, "MANAGER_FETCHED", False);
  XSetSelectionOwner(dpy, manager, win, CurrentTime);
  if (XGetSelectionOwner(dpy, manager) != win) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  std::string text;
  XSelectionRequestEvent pending{};  // the SAVE_TARGETS request being served
  bool saving = false;
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& req = ev.xselectionrequest;
      Atom answered = None;
      if (req.selection == manager && req.target == saveTargets && !saving) {
        // The targets to keep are named in the property; only text is kept here.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool wantsText = false;
        if (XGetWindowProperty(dpy, req.requestor, req.property, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success && data) {
          for (unsigned long i = 0; i < count; ++i) wantsText |= reinterpret_cast<Atom*>(data)[i] == utf8;
          XFree(data);
        }
        if (wantsText && flood) {
          Flood(dpy, win, clipboard, utf8, fetched, req.requestor);
          std::printf("owner gone\n");
          std::fflush(stdout);
          continue;
        }
        if (wantsText) {
          if (waitMs > 0) {
            std::printf("waiting\n");
            std::fflush(stdout);
            const timespec pause{waitMs / 1000, (waitMs % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
          }
          pending = req;
          saving = true;
          XConvertSelection(dpy, clipboard, utf8, fetched, win, req.time);
          continue;
        }
      } else if (req.selection == clipboard && req.target == targets) {
        const Atom offered[] = {targets, utf8};
        XChangeProperty(dpy, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        answered = req.property;
      } else if (req.selection == clipboard && (req.target == utf8 || req.target == XA_STRING)) {
        XChangeProperty(dpy, req.requestor, req.property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        answered = req.property;
      }
      Reply(dpy, req, answered);
    } else if (ev.type == SelectionNotify && saving) {
      saving = false;
      bool ok = false;
      if (ev.xselection.property == fetched) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, win, fetched, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success && data) {
          text.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
          ok = true;
        }
      }
      Reply(dpy, pending, ok ? pending.property : None);
      if (ok) {
        XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
        std::printf("saved: %s\n", text.c_str());
        std::fflush(stdout);
      }
      XFlush(dpy);
    }
  }
}
