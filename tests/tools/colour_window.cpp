// A window of one colour at a place of its own, for the end-to-end tests and
// the benchmarks: a window that repaints under a resting pointer, or a
// video elsewhere on the screen.
//
//   colour_window WxH+X+Y #RRGGBB             shows it, prints "ready" once it is
//                                              painted; each line "#RRGGBB" on standard
//                                              input paints it anew, "shown" once done
//   colour_window WxH+X+Y --every MS #RRGGBB...  paints it in each colour in turn, one
//                                              every MS milliseconds, until killed
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: colour_window WxH+X+Y #RRGGBB | WxH+X+Y --every MS #RRGGBB...\n");
  return 2;
}

bool ParseColour(const char* text, unsigned long& rgb) {
  if (!text || text[0] != '#' || std::strlen(text) < 7) return false;
  char* end = nullptr;
  rgb = std::strtoul(text + 1, &end, 16);
  return end == text + 7;
}

// 24-bit TrueColor screens only (Xvfb's): the pixel is the colour.
void Paint(Display* dpy, Window w, GC gc, unsigned long rgb, unsigned width, unsigned height) {
  XSetForeground(dpy, gc, rgb);
  XFillRectangle(dpy, w, gc, 0, 0, width, height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  if ((XParseGeometry(argv[1], &x, &y, &width, &height) & (WidthValue | HeightValue)) != (WidthValue | HeightValue))
    return Usage();
  int every = 0;
  std::vector<unsigned long> colours;
  int first = 2;
  if (std::strcmp(argv[2], "--every") == 0) {
    if (argc < 5) return Usage();
    every = std::atoi(argv[3]);
    first = 4;
  }
  for (int i = first; i < argc; ++i) {
    unsigned long c = 0;
    if (!ParseColour(argv[i], c)) return Usage();
    colours.push_back(c);
  }
  if (colours.empty() || (every <= 0 && first == 4)) return Usage();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "colour_window: cannot open display\n");
    return 1;
  }
  // Not managed: exactly where it was asked to be.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = colours[0];
  a.event_mask = ExposureMask;
  const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XStoreName(dpy, w, "colour_window");
  GC gc = XCreateGC(dpy, w, 0, nullptr);
  XMapRaised(dpy, w);
  XEvent ev;
  do XNextEvent(dpy, &ev);
  while (ev.type != Expose);
  std::size_t shown = 0;
  Paint(dpy, w, gc, colours[shown], width, height);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  for (;;) {
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {every ? -1 : 0, POLLIN, 0}};
    if (poll(fds, 2, every ? every : -1) < 0) return 1;
    while (XPending(dpy)) {
      XNextEvent(dpy, &ev);
      if (ev.type == Expose) Paint(dpy, w, gc, colours[shown], width, height);
    }
    if (every) {
      shown = (shown + 1) % colours.size();
      Paint(dpy, w, gc, colours[shown], width, height);
      XFlush(dpy);
    } else if (fds[1].revents) {
      if (!std::fgets(line, sizeof line, stdin)) return 0;
      line[std::strcspn(line, "\r\n")] = 0;
      unsigned long c = 0;
      if (!ParseColour(line, c)) {
        std::fprintf(stderr, "colour_window: not a colour: %s\n", line);
        continue;
      }
      colours[0] = c;
      Paint(dpy, w, gc, c, width, height);
      XSync(dpy, False);
      std::printf("shown\n");
      std::fflush(stdout);
    }
  }
}
