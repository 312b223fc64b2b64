// Moves the pointer continuously, as a hand on a mouse does (XTest motion),
// for a given time: pointer_driver SECONDS [STEP_MS]. Prints the moves made.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SECONDS [STEP_MS]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const int stepMs = argc > 2 ? std::atoi(argv[2]) : 8;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "pointer_driver: cannot open display\n");
    return 1;
  }
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  timespec t0{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  long moves = 0;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double t = (now.tv_sec - t0.tv_sec) + (now.tv_nsec - t0.tv_nsec) / 1e9;
    if (t >= seconds) break;
    // A slow figure of eight over the lower half of the screen, away from the ruler.
    const int x = static_cast<int>(w / 2 + (w / 2 - 20) * std::sin(t * 0.7));
    const int y = static_cast<int>(h * 3 / 4 + (h / 4 - 20) * std::sin(t * 1.4));
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    ++moves;
    usleep(static_cast<useconds_t>(stepMs) * 1000);
  }
  XCloseDisplay(d);
  std::printf("%ld\n", moves);
  return 0;
}
