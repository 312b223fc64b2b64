// Moves the pointer continuously, as a hand on a mouse does (XTest motion),
// for a given time, in a figure of eight over a rectangle (by default the
// lower half of the screen): pointer_driver SECONDS [STEP_MS [X Y W H]].
// Prints the moves made.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SECONDS [STEP_MS [X Y W H]]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const int stepMs = argc > 2 ? std::atoi(argv[2]) : 8;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "pointer_driver: cannot open display\n");
    return 1;
  }
  int rx = 20, rw = DisplayWidth(d, DefaultScreen(d)) - 40;
  int ry = DisplayHeight(d, DefaultScreen(d)) / 2 + 20, rh = DisplayHeight(d, DefaultScreen(d)) / 2 - 40;
  if (argc > 6) {
    rx = std::atoi(argv[3]);
    ry = std::atoi(argv[4]);
    rw = std::atoi(argv[5]);
    rh = std::atoi(argv[6]);
  }
  timespec t0{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  long moves = 0;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double t = (now.tv_sec - t0.tv_sec) + (now.tv_nsec - t0.tv_nsec) / 1e9;
    if (t >= seconds) break;
    // A slow figure of eight over the rectangle.
    const int x = static_cast<int>(rx + rw / 2 + (rw / 2) * std::sin(t * 0.7));
    const int y = static_cast<int>(ry + rh / 2 + (rh / 2) * std::sin(t * 1.4));
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    ++moves;
    usleep(static_cast<useconds_t>(stepMs) * 1000);
  }
  XCloseDisplay(d);
  std::printf("%ld\n", moves);
  return 0;
}
