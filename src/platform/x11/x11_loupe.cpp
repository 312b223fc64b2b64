// The loupe's window: override-redirect, taking no input, its picture sent
// only when it changed; destroyed by another client, it counts as closed.
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <string>

#include "face/bitmap.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

// The loupe destroyed by another client counts as closed; L opens a new one.
void X11Platform::State::OnLoupeDestroyed() {
  loupe = 0;
  loupeMapped = false;
  loupeImage.clear();
  if (form->loupe.Visible) form->RunHandler([&] { form->ToggleLoupe(); });
}

void X11Platform::State::CreateLoupe() {
  XSetWindowAttributes a{};
  a.override_redirect = True;  // no frame, no focus, no taskbar entry, placed exactly
  a.background_pixmap = None;  // the picture covers it all
  a.border_pixel = 0;
  a.event_mask = ExposureMask | StructureNotifyMask;  // also told when another client destroys it
  loupe = XCreateWindow(dpy, root, loupeX, loupeY, static_cast<unsigned>(loupeW), static_cast<unsigned>(loupeH), 0,
                        CopyFromParent, InputOutput, CopyFromParent,
                        CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWEventMask, &a);
  // Clicks go through it to whatever lies below.
  XShapeCombineRectangles(dpy, loupe, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  SetWindowTitle(dpy, loupe, std::string(kTitle) + ": loupe", netWmName, utf8String);
  XClassHint cls{const_cast<char*>("ruler"), const_cast<char*>("Ruler")};
  XSetClassHint(dpy, loupe, &cls);
}

void X11Platform::State::PutLoupe() {
  if (loupe && !loupeImage.empty()) PutPicture(loupe, loupeImage.data(), loupeW, loupeH, 0, 0, loupeW, loupeH);
}

void X11Platform::ShowLoupe(TPoint topLeft, const TBitmap& image) {
  State& x = *x_;
  const int lx = topLeft.X + x.monX, ly = topLeft.Y + x.monY, w = image.Width(), h = image.Height();
  if (w <= 0 || h <= 0) return;
  const bool moved = lx != x.loupeX || ly != x.loupeY || w != x.loupeW || h != x.loupeH;
  if (!x.loupe) {
    x.loupeX = lx, x.loupeY = ly, x.loupeW = w, x.loupeH = h;
    x.CreateLoupe();
  } else if (moved) {
    x.loupeX = lx, x.loupeY = ly, x.loupeW = w, x.loupeH = h;
    XMoveResizeWindow(x.dpy, x.loupe, lx, ly, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  const std::uint32_t* px = image.Pixels();
  // A still screen looks the same four times a second: nothing to send then.
  if (!moved && x.loupeMapped && x.loupeImage.size() == static_cast<size_t>(w) * h &&
      std::equal(x.loupeImage.begin(), x.loupeImage.end(), px))
    return;
  x.loupeImage.assign(px, px + static_cast<size_t>(w) * h);
  if (!x.loupeMapped) {
    XMapRaised(x.dpy, x.loupe);
    x.loupeMapped = true;
  }
  x.PutLoupe();
  XFlush(x.dpy);
}

void X11Platform::HideLoupe() {
  State& x = *x_;
  if (!x.loupeMapped) return;
  XUnmapWindow(x.dpy, x.loupe);
  x.loupeMapped = false;
  XFlush(x.dpy);
}

}  // namespace ruler
