// The X11 back end's connection (x11_connection.h): opening the display, the
// error and I/O error handlers, SIGINT and SIGTERM through a pipe, the atoms,
// colours as the visual's pixels, window titles, whether the server offers
// DAMAGE, and the back end's life: its state's parts made, and closed.
#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/x11/x11_state.h"

namespace ruler {

// The last X error's code, as the handler below records it.
int g_lastXError = 0;

namespace {

int g_signalWrite = -1;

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

}  // namespace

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

unsigned long X11Connection::PixelOf(std::uint32_t rgb) const {
  auto part = [](unsigned v8, unsigned long mask) {
    int bits = MaskBits(mask);
    unsigned long v = bits >= 8 ? static_cast<unsigned long>(v8) << (bits - 8) : v8 >> (8 - bits);
    return (v << MaskShift(mask)) & mask;
  };
  return part((rgb >> 16) & 0xFF, visual->red_mask) | part((rgb >> 8) & 0xFF, visual->green_mask) |
         part(rgb & 0xFF, visual->blue_mask);
}

bool X11Connection::AlphaVisual() {
  if (pictureColormap) return true;
  XVisualInfo argb{};
  if (!XMatchVisualInfo(dpy, screen, 32, TrueColor, &argb) || argb.red_mask != 0xFF0000 ||
      argb.green_mask != 0xFF00 || argb.blue_mask != 0xFF)
    return false;
  pictureVisual = argb.visual;
  pictureDepth = 32;
  pictureColormap = XCreateColormap(dpy, root, argb.visual, AllocNone);
  opaque = 0xFF000000;
  return true;
}

std::uint32_t X11Connection::RgbOf(unsigned long p) const {
  auto part = [&](unsigned long mask) { return ScaleTo8((p & mask) >> MaskShift(mask), MaskBits(mask)); };
  return (part(visual->red_mask) << 16) | (part(visual->green_mask) << 8) | part(visual->blue_mask);
}

bool X11Connection::DamageExtension() {
  if (!damageAsked) {
    damageAsked = true;
    int errorBase = 0, major = 1, minor = 1;
    if (!XDamageQueryExtension(dpy, &damageEventBase, &errorBase) || !XDamageQueryVersion(dpy, &major, &minor))
      damageEventBase = -1;
  }
  return damageEventBase >= 0;
}

X11Platform::State::State() {
  motion.moved = [this] { input.PointerMoved(); };
}

X11Platform::X11Platform() : x_(std::make_unique<State>()) {}

X11Platform::~X11Platform() {
  if (!x_->dpy) return;
  x_->FreeSharedImage(x_->face);
  x_->FreeAroundPixmap();
  if (x_->gc) XFreeGC(x_->dpy, x_->gc);
  for (State::Overlay& o : x_->overlays.all) {
    x_->FreeSharedImage(o.picture);
    if (o.window) XDestroyWindow(x_->dpy, o.window);
  }
  if (x_->win && !x_->winGone) XDestroyWindow(x_->dpy, x_->win);
  x_->motion.CloseRecord();
  x_->clipboard.CloseClipboard();
  x_->vacated.ForgetVacated(0, true);
  XCloseDisplay(x_->dpy);
  for (int fd : x_->signalPipe)
    if (fd >= 0) close(fd);
}

bool X11Platform::Open(std::string& why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {  // (a Wayland session runs it through XWayland, which sets it)
    why = "no display: DISPLAY is not set";
    return false;
  }
  x_->dpy = XOpenDisplay(nullptr);
  if (!x_->dpy) {
    why = std::string("cannot open display \"") + name + "\"";
    return false;
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  x_->xwayland.waylandSession = PortalScreen::WaylandSession();
  x_->screen = DefaultScreen(x_->dpy);
  x_->root = RootWindow(x_->dpy, x_->screen);
  x_->visual = DefaultVisual(x_->dpy, x_->screen);
  x_->depth = DefaultDepth(x_->dpy, x_->screen);
  x_->pictureVisual = x_->visual;
  x_->pictureDepth = x_->depth;
  // (Elsewhere they keep the default visual: on X11 they go as they always did.)
  if (x_->xwayland.waylandSession) x_->AlphaVisual();
  x_->wlroots = x_->xwayland.waylandSession && x_->WlrootsDesktop();

  x_->monitors.ReadDesktopScale();
  x_->monitors.Listen();
  x_->RefreshMonitor();
  // Property changes: the resources, where the desktop says its scale.
  XSelectInput(x_->dpy, x_->root, SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);

  // The face through shared memory, when the server is on this machine.
  x_->shmAvailable = XShmQueryExtension(x_->dpy);


  // Held keys repeat as presses with one release at the end.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x_->dpy, True, &supported);
  x_->detectableRepeat = supported;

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
  x_->clipboard.clipboard = atoms[5];
  x_->clipboard.targets = atoms[6];
  x_->clipboard.textAtom = atoms[7];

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

const SystemColors& X11Platform::SysColors() { return SystemColors::Classic(); }

void X11Platform::Terminate() { x_->quit = true; }

void X11Platform::LookAheadForRepeats() { x_->detectableRepeat = false; }

void X11Platform::SetRestingPolls(int ms) { x_->safetyPollMs = x_->warpPollMs = ms; }

void X11Platform::WithoutRecord() { x_->motion.recordAllowed = false; }

std::int64_t X11Platform::Milliseconds() { return NowMs(); }

}  // namespace ruler
