// Pictures on windows (the face, the loupe, the note, the spacing's): each
// put as the rectangle that changed, in one request, through shared memory
// when the server offers it; converted for visuals other than 24-bit RGB.
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <vector>

#include "face/bitmap.h"
#include "platform/x11/x11_state.h"

namespace ruler {

// The face goes to the window as the part that changed since the last frame
// (the readouts and the swatch; the scale stays), in one request, through
// shared memory when the server offers it. What lands on the window is
// exactly the face drawn whole: the window's copy of it is known, and after
// an exposure or a resize the whole face is sent.
void X11Platform::Present(const TBitmap& face) {
  State& x = *x_;
  if (x.SendPicture(x.win, x.face, face.Pixels(), face.Width(), face.Height())) XFlush(x.dpy);
}

bool X11Platform::State::SendPicture(Window to, Picture& p, const std::uint32_t* src, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  if (!DirectVisual()) {
    PutPicture(to, src, w, h, 0, 0, w, h);
    return true;
  }
  // The rectangle [x0, x1) x [y0, y1) that differs from what the window shows.
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (!p.wholeNeeded && p.w == w && p.h == h) {
    const std::optional<TRect> changed = ChangedArea(p.shown.data(), src, w, h);
    if (!changed) return false;  // the window shows this picture already
    x0 = changed->Left, y0 = changed->Top, x1 = changed->Right, y1 = changed->Bottom;
  }
  // Copies the changed rectangle of the picture into an image of the same size.
  auto copyChanged = [&](std::uint32_t* dst) {
    for (int y = y0; y < y1; ++y)
      std::copy(src + static_cast<size_t>(y) * w + x0, src + static_cast<size_t>(y) * w + x1,
                dst + static_cast<size_t>(y) * w + x0);
  };
  p.shown.resize(static_cast<size_t>(w) * h);
  copyChanged(p.shown.data());
  p.w = w;
  p.h = h;
  p.wholeNeeded = false;
  const unsigned rw = static_cast<unsigned>(x1 - x0), rh = static_cast<unsigned>(y1 - y0);
  // The first picture goes the plain way: setting up shared memory costs a
  // round trip that would only delay it.
  const bool first = !p.sent++;
  if (!first && SharedImage(p, w, h)) {
    copyChanged(reinterpret_cast<std::uint32_t*>(p.shmImage->data));
    XShmPutImage(dpy, to, gc, p.shmImage, x0, y0, x0, y0, rw, rh, True);
    p.shmBusy = true;
  } else {
    PutPicture(to, src, w, h, x0, y0, static_cast<int>(rw), static_cast<int>(rh));
  }
  return true;
}

bool X11Platform::State::DirectVisual() const {
  return visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
         (depth == 24 || depth == 32);
}

void X11Platform::State::PutPicture(Window to, const std::uint32_t* px, int w, int h, int x0, int y0, int rw,
                                    int rh) {
  XImage* img = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 32, 0);
  if (!img) return;
  std::vector<char> converted;
  if (DirectVisual()) {
    img->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(px));
    img->byte_order = LSBFirst;  // our words are in this machine's order
    img->bytes_per_line = w * 4;
    img->bits_per_pixel = 32;
  } else {
    converted.resize(static_cast<size_t>(img->bytes_per_line) * h);
    img->data = converted.data();
    for (int yy = y0; yy < y0 + rh; ++yy)
      for (int xx = x0; xx < x0 + rw; ++xx) XPutPixel(img, xx, yy, PixelOf(px[static_cast<size_t>(yy) * w + xx]));
  }
  XPutImage(dpy, to, gc, img, x0, y0, x0, y0, static_cast<unsigned>(rw), static_cast<unsigned>(rh));
  img->data = nullptr;
  XDestroyImage(img);
}

void X11Platform::State::OnShmCompletion(const XEvent& ev) {
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(ev);
  if (face.shm.shmseg == done.shmseg) face.shmBusy = false;
  for (Overlay& o : overlays.all)
    if (o.picture.shm.shmseg == done.shmseg) o.picture.shmBusy = false;
}

bool X11Platform::State::SharedImage(Picture& p, int w, int h) {
  if (!shmAvailable) return false;
  // The server may still be reading the last picture: only its completion says it is done.
  XEvent ev;
  while (p.shmBusy && XCheckTypedEvent(dpy, shmCompletionType, &ev)) OnShmCompletion(ev);
  if (p.shmBusy) return false;
  if (p.shmImage && p.shmImage->width == w && p.shmImage->height == h) return true;
  FreeSharedImage(p);
  p.shmImage = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &p.shm,
                               static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!p.shmImage) return shmAvailable = false;
  p.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(p.shmImage->bytes_per_line) * h, IPC_CREAT | 0600);
  if (p.shm.shmid >= 0) {
    p.shm.shmaddr = p.shmImage->data = static_cast<char*>(shmat(p.shm.shmid, nullptr, 0));
    if (p.shm.shmaddr == reinterpret_cast<char*>(-1)) p.shm.shmaddr = p.shmImage->data = nullptr;
  }
  g_lastXError = 0;
  const bool attached = p.shm.shmaddr && XShmAttach(dpy, &p.shm) && (XSync(dpy, False), g_lastXError == 0);
  // Marked for removal now: it goes once both sides have let go, however the program ends.
  if (p.shm.shmid >= 0) shmctl(p.shm.shmid, IPC_RMID, nullptr);
  if (!attached || p.shmImage->bytes_per_line != w * 4 || p.shmImage->bits_per_pixel != 32) {
    // NOTE: a server on another machine cannot reach our memory; the plain path serves.
    if (attached) XShmDetach(dpy, &p.shm);
    FreeSharedImage(p, false);
    return shmAvailable = false;
  }
  p.shmAttached = true;
  return true;
}

void X11Platform::State::FreeSharedImage(Picture& p, bool detach) {
  if (p.shmAttached && detach) XShmDetach(dpy, &p.shm);
  p.shmAttached = false;
  p.shmBusy = false;
  if (p.shm.shmaddr) shmdt(p.shm.shmaddr);
  p.shm = {};
  if (p.shmImage) {
    p.shmImage->data = nullptr;
    XDestroyImage(p.shmImage);
  }
  p.shmImage = nullptr;
}

}  // namespace ruler
