// What an X11 program needs under XWayland, in a Wayland session, together
// (what it keeps of the session is x11_xwayland.h):
// the screen and the pointer from the desktop's ScreenCast portal (asked for
// once a run, its answer and its token kept in the settings' own section),
// the window standing aside while the desktop's sharing dialog may be up,
// and the one-pixel window through which GNOME hands the ruler the keyboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/tr.h"
#include "platform/x11/x11_state.h"
#include "platform/x11/x11_xwayland.h"
#include "ui/form.h"

namespace ruler {

// --- The portal's screen -----------------------------------------------------------

namespace {

// The settings file's section for what this back end keeps.
constexpr std::string_view kOwnSection = "WAYLAND";

// The one line said when the portal will not serve this run.
void SayWithoutPortal(const std::string& why) {
  std::fprintf(stderr, "ruler: %s; colours and the pointer come from X11 windows only (F1 tells more)\n",
               why.c_str());
}

}  // namespace

void X11Platform::State::StartPortal() {
  std::unique_ptr<PortalScreen>& portal = xwayland.portal;
  const std::string& portalToken = xwayland.portalToken;
  const bool waylandSession = xwayland.waylandSession;
  if (!waylandSession || portal) return;
  if (wlroots) {
    // Its portal would ask to share the screen and still give no pointer.
    StandAside(false);
    KeyboardAfterDialog();
    std::fprintf(stderr, "ruler: under XWayland on a wlroots desktop colours and the pointer come from X11 "
                         "windows only, and no keys reach the ruler; without --x11 it runs as a Wayland program, "
                         "and there F reads every window\n");
    return;
  }
  std::string why;
  portal = PortalScreen::Open(portalToken, why);
  if (!portal) {
    StandAside(false);
    KeyboardAfterDialog();
    return SayWithoutPortal("the screen of this Wayland session cannot be read (" + why + ")");
  }
  PortalEvents();  // what came while it was being asked for
}

void X11Platform::State::PortalEvents() {
  std::unique_ptr<PortalScreen>& portal = xwayland.portal;
  std::string& portalToken = xwayland.portalToken;
  bool& portalTokenNew = xwayland.portalTokenNew;
  if (!portal) return;
  const PortalScreen::News news = portal->Dispatch();
  if (!portal->RestoreToken().empty() && portal->RestoreToken() != portalToken) {
    portalToken = portal->RestoreToken();
    portalTokenNew = true;
  }
  if (portal->State() == PortalScreen::Phase::Failed) {
    // Refused, or stopped from the desktop: as without the portal, and never asked again this run.
    SayWithoutPortal(portal->Why());
    portal.reset();
  }
  StandAside(portal && portal->DialogMayShow());
  if (!(portal && portal->DialogMayShow())) KeyboardAfterDialog();
  if (news.changed) input.PointerMoved();
  // A desktop that enlarges X11 windows shows it in the frames' size: the
  // screen's pixels are then counted as they are. (Looked at for every
  // frame, so without copying anything.)
  bool resized = false;
  for (const TMonitorInfo& m : monitors.all)
    resized = resized || m.PhysicalPerPoint != (portal ? portal->PixelsPerPoint(m.Bounds.Left, m.Bounds.Top) : 1.0);
  if (resized) ScaleMonitors();
  // The face was drawn before the first frame, with the colour unread: with
  // the pointer at rest nothing else would draw it again.
  if ((resized || news.shown) && form && mapped) input.ScreenChanged();
  if (news.shown) OpacityAgain();
}

std::string_view X11Platform::OwnSection() { return x_->xwayland.waylandSession ? kOwnSection : std::string_view(); }

void X11Platform::LoadOwnSection(std::string_view text) {
  const IniDocument ini{std::string(text)};
  x_->xwayland.portalToken = ini.Get(kOwnSection, "token").value_or("");
}

Platform::Keys X11Platform::OwnKeys() {
  if (!x_->xwayland.portalTokenNew) return {};
  return {{"token", x_->xwayland.portalToken}};
}

std::string X11Platform::HelpNote() {
  if (!x_->xwayland.waylandSession) return {};
  return Tr("In a Wayland session the pointer and the colours come through the desktop's screen sharing, "
            "which it asks you to allow once. Refused, they come from X11 windows only; to be asked again, "
            "remove the WAYLAND section of the settings file and start the ruler again. "
            "Ctrl + arrow keys move the pointer only over X11 windows there.");
}

// --- Out of the sharing dialog's way -----------------------------------------------

// A new user's first ruler stands in the middle of the screen, where the
// desktop's sharing dialog shows too, and above it: the dialog's buttons
// would be under the ruler. So while the dialog may be up the ruler stands at
// the top edge of its monitor (a vertical one at the left edge), and goes
// back once the dialog is answered.
void X11Platform::State::StandAside(bool aside) {
  int& asideX = xwayland.asideX;
  int& asideY = xwayland.asideY;
  int dx = 0, dy = 0;
  if (aside) {
    const TRect r{left, top, Clamp32(std::int64_t{left} + width), Clamp32(std::int64_t{top} + height)};
    const TRect m = monitors.Under(r).Bounds;
    const int mw = m.Right - m.Left, mh = m.Bottom - m.Top;
    const TRect dialog{m.Left + mw / 4, m.Top + mh / 4, m.Right - mw / 4, m.Bottom - mh / 4};
    const bool covers = r.Intersects(dialog);
    if (covers && width >= height) dy = Clamp32(std::int64_t{m.Top} - top);
    else if (covers) dx = Clamp32(std::int64_t{m.Left} - left);
  }
  if (dx == asideX && dy == asideY) return;
  const int ddx = dx - asideX, ddy = dy - asideY;
  asideX = dx, asideY = dy;
  if (!win) return;
  XMoveWindow(dpy, win, WindowX(), WindowY());
  if (xwayland.keyHelper) XMoveWindow(dpy, xwayland.keyHelper, WindowX(), WindowY());
  Overlay& note = overlays.Of(Platform::Overlay::Note);
  if (note.window) {
    note.x = ToX(std::int64_t{note.x} + ddx), note.y = ToX(std::int64_t{note.y} + ddy);
    XMoveWindow(dpy, note.window, note.x, note.y);
  }
  XFlush(dpy);
}

// --- The keyboard in GNOME and KDE -------------------------------------------------

void X11Platform::State::KeyboardAfterDialog() {
  if (!xwayland.keyboardWanted || !mapped) return;
  xwayland.keyboardWanted = false;
  AskForKeyboard(CurrentTime);
}

// The name wlroots' window manager gives itself.
bool X11Platform::State::WlrootsDesktop() {
  const auto property = [this](Window w, const char* name, Atom type, long length) {
    Atom got = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, length, False, type, &got, &format, &n, &after,
                           &data) == Success && data && got == type)
      value.assign(reinterpret_cast<const char*>(data), format == 8 ? n : n * sizeof(long));
    if (data) XFree(data);
    return value;
  };
  const std::string check = property(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (check.size() != sizeof(long)) return false;
  long wm = 0;  // (32-bit properties travel as longs)
  std::memcpy(&wm, check.data(), sizeof wm);
  return property(static_cast<Window>(wm), "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False), 16) == "wlroots wm";
}

void X11Platform::State::AskForKeyboard(Time when) {
  // The keyboard's window would be a window wlroots manages, which a tiling
  // desktop lays over the whole output; and the ruler's own cannot take the
  // keyboard there (wlroots gives X11's focus back to the window it chose).
  if (wlroots) return;
  Window& keyHelper = xwayland.keyHelper;
  if (!keyHelper) {
    XSetWindowAttributes a{};
    a.event_mask = FocusChangeMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask;
    // Its pixel wholly transparent, so that the screen never shows it: not
    // in the portal's frames, the frozen screen's among them (our windows
    // go off the screen for that read, but this one keeps the keyboard
    // where it is), and with no shadow round it (mutter gives an opaque
    // window without a frame one, none to one that is not opaque).
    if (pictureColormap) {  // the pictures' own, with alpha (x11_connection.h)
      a.colormap = pictureColormap;
      a.background_pixel = 0;
      a.border_pixel = 0;
      keyHelper = XCreateWindow(dpy, root, WindowX(), WindowY(), 1, 1, 0, 32, InputOutput, pictureVisual,
                                CWEventMask | CWBackPixel | CWBorderPixel | CWColormap, &a);
    } else {  // (XWayland offers one: this is for a server that would not)
      a.background_pixel = PixelOf(ToPixel(kDefaultBgColor));
      keyHelper = XCreateWindow(dpy, root, WindowX(), WindowY(), 1, 1, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask | CWBackPixel, &a);
    }
    XShapeCombineRectangles(dpy, keyHelper, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    struct {
      unsigned long flags, functions, decorations;
      long inputMode;
      unsigned long status;
    } motif{2, 0, 0, 0, 0};  // no frame
    const Atom motifHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, keyHelper, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
    Atom states[] = {XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                     XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(dpy, keyHelper, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 2);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = WindowX(), size.y = WindowY(), size.width = 1, size.height = 1;
    XSetWMNormalHints(dpy, keyHelper, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(dpy, keyHelper, &hints);
    SetWindowTitle(dpy, keyHelper, std::string(kTitle) + ": keys", netWmName, utf8String);
    XMapWindow(dpy, keyHelper);
    XRaiseWindow(dpy, win);
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = keyHelper;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // asked for by the application, as it shows or on the user's click
  e.xclient.data.l[1] = static_cast<long>(when);
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy);
}

}  // namespace ruler
