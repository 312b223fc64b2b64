// Presses a key through XTest and reports how long the screen takes to show
// the measure mode's frozen picture: the time until a window whose name ends
// in ": frozen" is mapped (its background, the picture, is shown by the
// server as it maps), seen from outside the program.
//   freeze_time [KEY]        KEY an X keysym name, "f" by default
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool Frozen(Display* d, Window w) {
  XTextProperty p{};
  if (!XGetWMName(d, w, &p) || !p.value) return false;
  const std::string name(reinterpret_cast<const char*>(p.value), p.nitems);
  XFree(p.value);
  const std::string end = ": frozen";
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "freeze_time: cannot open display\n");
    return 1;
  }
  const KeySym sym = XStringToKeysym(argc > 1 ? argv[1] : "f");
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (!code) {
    std::fprintf(stderr, "freeze_time: no such key\n");
    return 2;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const double t0 = Now();
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapNotify && Frozen(d, ev.xmap.window)) break;
    if (Now() - t0 > 10) {
      std::fprintf(stderr, "freeze_time: nothing frozen after 10 s\n");
      return 1;
    }
  }
  std::printf("%.1f\n", (Now() - t0) * 1000);
  return 0;
}
