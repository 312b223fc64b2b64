// The windows above the ruler that show a picture (x11_overlays.h): the
// loupe, the note, the spacing's lines and label, the guides and the pins.
// Override-redirect, taking no input, the picture sent only when it changed,
// where they stood left to the screen's next paint (x11_vacated.h); the
// loupe destroyed by another client counts as closed.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "face/bitmap.h"
#include "platform/x11/x11_overlays.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

void X11Overlays::Forget(Overlay& o) {
  o.window = 0;
  o.mapped = false;
  o.picture.wholeNeeded = true;
}

// Another client destroyed it: forgotten; the loupe counts as closed and L
// opens a new one, a note simply ends.
void X11Platform::State::OnOverlayDestroyed(Overlay& o) {
  overlays.Forget(o);
  if (overlays.IsLoupe(o) && form->loupe.Visible) form->RunHandler([&] { form->ToggleLoupe(); });
}

void X11Overlays::Create(Overlay& o) {
  Display* dpy = x11.dpy;
  XSetWindowAttributes a{};
  a.override_redirect = True;  // no frame, no focus, no taskbar entry, placed exactly
  a.background_pixmap = None;  // the picture covers it all
  a.border_pixel = 0;
  a.event_mask = ExposureMask | StructureNotifyMask;  // also told when another client destroys it
  a.colormap = x11.pictureColormap;  // (with the pictures' visual, x11_connection.h)
  o.window = XCreateWindow(dpy, x11.root, o.x, o.y, static_cast<unsigned>(o.w), static_cast<unsigned>(o.h), 0,
                           x11.pictureDepth, InputOutput, x11.pictureVisual,
                           CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWEventMask |
                               (x11.pictureColormap ? CWColormap : 0ul),
                           &a);
  // Clicks go through it to whatever lies below.
  XShapeCombineRectangles(dpy, o.window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  SetWindowTitle(dpy, o.window, std::string(kTitle) + ": " + o.name, x11.netWmName, x11.utf8String);
  XClassHint cls{const_cast<char*>("ruler"), const_cast<char*>("Ruler")};
  XSetClassHint(dpy, o.window, &cls);
  // NOTE: GNOME's compositor gives an opaque override-redirect window a
  // faint shadow some fifteen pixels wide: round a guide or a pin it would
  // darken the pixels the ruler reads beside them. A window not quite opaque
  // gets none (1/255 of what lies below shows through). One of a visual with
  // alpha gets none either: in a Wayland session they are wholly opaque.
  if (!x11.pictureColormap && (std::string_view(o.name) == "guide" || std::string_view(o.name) == "pin")) {
    const long opacity = 0xFEFFFFFFL;
    XChangeProperty(dpy, o.window, XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
  }
}

// Exposed: the whole picture again.
void X11Platform::State::PutOverlay(Overlay& o) {
  if (!o.window || o.picture.shown.empty()) return;
  const std::vector<std::uint32_t> whole = o.picture.shown;
  o.picture.wholeNeeded = true;
  SendPicture(o.window, o.picture, whole.data(), o.picture.w, o.picture.h);
}

void X11Platform::State::ShowOverlay(Overlay& o, TPoint topLeft, const TBitmap& image) {
  const TPoint at = monitors.ToRoot(topLeft);
  const int lx = ToX(at.X), ly = ToX(at.Y);
  const int w = image.Width(), h = image.Height();
  if (w <= 0 || h <= 0) return;
  const bool moved = lx != o.x || ly != o.y || w != o.w || h != o.h;
  if (!o.window) {
    o.x = lx, o.y = ly, o.w = w, o.h = h;
    overlays.Create(o);
  } else if (moved) {
    if (o.mapped) Vacate(o.Rect());
    o.x = lx, o.y = ly, o.w = w, o.h = h;
    XMoveResizeWindow(dpy, o.window, lx, ly, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  if (!o.mapped) {
    XMapRaised(dpy, o.window);
    o.mapped = true;
    o.picture.wholeNeeded = true;  // an unmapped window keeps nothing
  }
  // Only what changed goes out: a still screen looks the same four times a
  // second, and then nothing is sent.
  const bool sent = SendPicture(o.window, o.picture, image.Pixels(), w, h);
  if (sent || moved) XFlush(dpy);
}

void X11Platform::State::HideOverlay(Overlay& o) {
  if (!o.mapped) return;
  Vacate(o.Rect());
  XUnmapWindow(dpy, o.window);
  o.mapped = false;
  XFlush(dpy);
}

void X11Platform::ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) {
  if (which == Overlay::Note)  // beside the ruler, wherever it stands
    topLeft = {Clamp32(std::int64_t{topLeft.X} + x_->xwayland.asideX),
               Clamp32(std::int64_t{topLeft.Y} + x_->xwayland.asideY)};
  x_->ShowOverlay(x_->overlays.Of(which), topLeft, image);
}
void X11Platform::HideOverlay(Overlay which) { x_->HideOverlay(x_->overlays.Of(which)); }

}  // namespace ruler
