// Starts a program and reports how long it takes until the screen shows a
// given colour at a given point (or any change there): the time to its first
// painted frame, seen from outside.
//   first_frame X Y RRGGBB|change PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned long PixelAt(Display* d, int x, int y) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return ~0ul;
  unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s X Y RRGGBB|change PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "first_frame: cannot open display\n");
    return 1;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const bool anyChange = std::strcmp(argv[3], "change") == 0;
  const unsigned long want = anyChange ? 0 : std::strtoul(argv[3], nullptr, 16);
  const unsigned long before = PixelAt(d, x, y);
  const double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  for (;;) {
    unsigned long p = PixelAt(d, x, y);
    if (anyChange ? p != before : p == want) break;
    if (Now() - t0 > 10) {
      std::fprintf(stderr, "first_frame: nothing after 10 s\n");
      kill(pid, SIGKILL);
      return 1;
    }
  }
  std::printf("%d %.1f\n", pid, (Now() - t0) * 1000);
  return 0;
}
