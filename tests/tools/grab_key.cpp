// Grabs a key on the root window as a program with its own global key does,
// with every combination of Lock and NumLock, and says on standard output
// whether the server gave it ("grabbed") or another client holds it
// ("taken"); then keeps it until killed. Or a plain window titled "typing"
// that takes the keyboard, the window of a program being typed into.
//   grab_key ctrl+alt c
//   grab_key window
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int lastError = 0;

int OnError(Display*, XErrorEvent* e) {
  lastError = e->error_code;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "window") == 0) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 600, 500, 300, 200, 0, 0, 0xFFFFFF);
    XStoreName(dpy, w, "typing");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(dpy, w, &hints);
    XSelectInput(dpy, w, KeyPressMask | KeyReleaseMask);
    XMapWindow(dpy, w);
    for (;;) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab_key MODIFIERS(ctrl+alt+shift+super) KEYSYM\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XSetErrorHandler(OnError);
  unsigned modifiers = 0;
  const std::string mods = argv[1];
  if (mods.find("ctrl") != std::string::npos) modifiers |= ControlMask;
  if (mods.find("alt") != std::string::npos) modifiers |= Mod1Mask;
  if (mods.find("shift") != std::string::npos) modifiers |= ShiftMask;
  if (mods.find("super") != std::string::npos) modifiers |= Mod4Mask;
  const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(argv[2]));
  if (!code) return 1;
  const Window root = DefaultRootWindow(dpy);
  for (unsigned lock : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}})
    XGrabKey(dpy, code, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  std::printf("%s\n", lastError == BadAccess ? "taken" : "grabbed");
  std::fflush(stdout);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);  // the keys it got, dropped
  }
}
