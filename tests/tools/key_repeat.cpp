// Holds a key down on a window as an X server without detectable auto-repeat
// reports it: a press, then for each repeat a release and a press with the
// same time, then (unless "held") the final release. With GAP-MS the press
// of each pair is sent that many milliseconds after its release, each sent
// on its own, as a busy server may deliver them; it then prints the longest
// gap there was, in microseconds ("gap N"): a loaded machine may make one
// longer than asked.
//
//   key_repeat WINDOW-ID KEYSYM REPEATS [held|released [GAP-MS]]
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: key_repeat WINDOW-ID KEYSYM REPEATS [held|released [GAP-MS]]\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "key_repeat: cannot open display\n");
    return 1;
  }
  const Window win = std::strtoul(argv[1], nullptr, 0);
  const KeySym sym = XStringToKeysym(argv[2]);
  const int repeats = std::atoi(argv[3]);
  const bool held = argc >= 5 && std::strcmp(argv[4], "held") == 0;
  const long gapMs = argc == 6 ? std::atol(argv[5]) : 0;
  if (sym == NoSymbol) {
    std::fprintf(stderr, "key_repeat: no key %s\n", argv[2]);
    return 2;
  }
  XEvent ev{};
  ev.xkey.display = dpy;
  ev.xkey.window = win;
  ev.xkey.root = DefaultRootWindow(dpy);
  ev.xkey.same_screen = True;
  ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
  Time time = 100000;
  auto send = [&](int type) {
    ev.xkey.type = type;
    ev.xkey.time = time;
    XSendEvent(dpy, win, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
  };
  auto nowUs = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  };
  long long longest = 0;
  send(KeyPress);
  for (int i = 0; i < repeats; ++i) {
    time += 33;
    send(KeyRelease);
    if (gapMs > 0) {
      XFlush(dpy);
      const long long released = nowUs();
      const timespec gap{0, gapMs * 1000000L};
      nanosleep(&gap, nullptr);
      send(KeyPress);
      XFlush(dpy);
      if (nowUs() - released > longest) longest = nowUs() - released;
    } else {
      send(KeyPress);
    }
  }
  time += 33;
  if (!held) send(KeyRelease);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (gapMs > 0) std::printf("gap %lld\n", longest);
  return 0;
}
