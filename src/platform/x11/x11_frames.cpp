// Frames: the face put on the ruler window as the rectangle that changed,
// in one request, through shared memory when the server offers it; any
// picture of 0x00RRGGBB words put on a window, converted for other visuals.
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
  const int w = face.Width(), h = face.Height();
  if (w <= 0 || h <= 0) return;
  const std::uint32_t* src = face.Pixels();
  if (!x.DirectVisual()) {
    x.PutPicture(x.win, src, w, h, 0, 0, w, h);
    XFlush(x.dpy);
    return;
  }
  // The rectangle [x0, x1) x [y0, y1) that differs from what the window shows.
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (!x.wholeFaceNeeded && x.shownW == w && x.shownH == h) {
    x0 = w;
    x1 = 0;
    y0 = -1;
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* a = src + static_cast<size_t>(y) * w;
      const std::uint32_t* b = x.shown.data() + static_cast<size_t>(y) * w;
      if (std::equal(a, a + w, b)) continue;
      if (y0 < 0) y0 = y;
      y1 = y + 1;
      int l = 0, r = w;
      while (a[l] == b[l]) ++l;
      while (a[r - 1] == b[r - 1]) --r;
      x0 = std::min(x0, l);
      x1 = std::max(x1, r);
    }
    if (y0 < 0) return;  // the window shows this face already
  }
  // Copies the changed rectangle of the face into an image of the same size.
  auto copyChanged = [&](std::uint32_t* dst) {
    for (int y = y0; y < y1; ++y)
      std::copy(src + static_cast<size_t>(y) * w + x0, src + static_cast<size_t>(y) * w + x1,
                dst + static_cast<size_t>(y) * w + x0);
  };
  x.shown.resize(static_cast<size_t>(w) * h);
  copyChanged(x.shown.data());
  x.shownW = w;
  x.shownH = h;
  x.wholeFaceNeeded = false;
  const unsigned rw = static_cast<unsigned>(x1 - x0), rh = static_cast<unsigned>(y1 - y0);
  // The first frame goes the plain way: setting up shared memory costs a
  // round trip that would only delay it.
  const bool first = !x.framesSent++;
  if (!first && x.SharedImage(w, h)) {
    copyChanged(reinterpret_cast<std::uint32_t*>(x.shmImage->data));
    XShmPutImage(x.dpy, x.win, x.gc, x.shmImage, x0, y0, x0, y0, rw, rh, True);
    x.shmBusy = true;
  } else {
    x.PutPicture(x.win, src, w, h, x0, y0, static_cast<int>(rw), static_cast<int>(rh));
  }
  XFlush(x.dpy);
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

bool X11Platform::State::SharedImage(int w, int h) {
  if (!shmAvailable) return false;
  // The server may still be reading the last frame: only its completion says it is done.
  XEvent ev;
  while (shmBusy && XCheckTypedEvent(dpy, shmCompletionType, &ev)) shmBusy = false;
  if (shmBusy) return false;
  if (shmImage && shmImage->width == w && shmImage->height == h) return true;
  FreeSharedImage();
  shmImage = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shmInfo,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!shmImage) return shmAvailable = false;
  shmInfo.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shmImage->bytes_per_line) * h, IPC_CREAT | 0600);
  if (shmInfo.shmid >= 0) {
    shmInfo.shmaddr = shmImage->data = static_cast<char*>(shmat(shmInfo.shmid, nullptr, 0));
    if (shmInfo.shmaddr == reinterpret_cast<char*>(-1)) shmInfo.shmaddr = shmImage->data = nullptr;
  }
  g_lastXError = 0;
  const bool attached = shmInfo.shmaddr && XShmAttach(dpy, &shmInfo) && (XSync(dpy, False), g_lastXError == 0);
  // Marked for removal now: it goes once both sides have let go, however the program ends.
  if (shmInfo.shmid >= 0) shmctl(shmInfo.shmid, IPC_RMID, nullptr);
  if (!attached || shmImage->bytes_per_line != w * 4 || shmImage->bits_per_pixel != 32) {
    // NOTE: a server on another machine cannot reach our memory; the plain path serves.
    if (attached) XShmDetach(dpy, &shmInfo);
    FreeSharedImage(false);
    return shmAvailable = false;
  }
  shmAttached = true;
  return true;
}

void X11Platform::State::FreeSharedImage(bool detach) {
  if (shmAttached && detach) XShmDetach(dpy, &shmInfo);
  shmAttached = false;
  if (shmInfo.shmaddr) shmdt(shmInfo.shmaddr);
  shmInfo = {};
  if (shmImage) {
    shmImage->data = nullptr;
    XDestroyImage(shmImage);
  }
  shmImage = nullptr;
}

}  // namespace ruler
