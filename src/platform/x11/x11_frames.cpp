// Pictures on windows (the face, the loupe, the note, the spacing's): each
// put as the cells that changed, through shared memory when the server
// offers it; converted for visuals other than 24-bit RGB.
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

// The face goes to the window as the cells that changed since the last frame
// (the readouts and the swatch; the scale between them stays), looked for
// only where the form drew, through shared memory when the server offers it. What lands on the
// window is exactly the face drawn whole: the window's copy of it is known,
// and after an exposure or a resize the whole face is sent.
void X11Platform::Present(const TBitmap& face) {
  State& x = *x_;
  // A tick's frame goes with the next tick's question, in one write as the
  // loop goes to sleep: each write wakes the server, and one that wakes it
  // while the ruler still has work to do takes the processor from it.
  if (x.SendPicture(x.win, x.face, face.Pixels(), face.Width(), face.Height(), face.Changed()) && !x.ticking)
    XFlush(x.dpy);
}

namespace {
// Changes fewer columns apart than this go as one cell: a request costs the
// server more than copying a strip of the face it would leave out.
constexpr int kCellGap = 16;
}  // namespace

bool X11Platform::State::SendPicture(Window to, Picture& p, const std::uint32_t* src, int w, int h,
                                     const TRect& changed) {
  if (w <= 0 || h <= 0) return false;
  if (!DirectVisual()) {
    PutPicture(to, src, w, h, 0, 0, w, h);
    return true;
  }
  // The parts that differ from what the window shows.
  std::vector<TRect> cells;
  if (!p.wholeNeeded && p.w == w && p.h == h) {
    cells = ChangedCells(p.shown.data(), src, w, h, kCellGap, changed);
    if (cells.empty()) return false;  // the window shows this picture already
  } else {
    cells.push_back({0, 0, w, h});
  }
  // Copies a cell of the picture into an image of the same size, each word
  // given `alpha` (the window's pixels' own, when its visual has one).
  auto copyCell = [&](std::uint32_t* dst, const TRect& c, std::uint32_t alpha = 0) {
    for (int y = c.Top; y < c.Bottom; ++y) {
      const std::uint32_t* from = src + static_cast<size_t>(y) * w;
      std::uint32_t* to = dst + static_cast<size_t>(y) * w;
      if (alpha)
        std::transform(from + c.Left, from + c.Right, to + c.Left, [alpha](std::uint32_t v) { return v | alpha; });
      else
        std::copy(from + c.Left, from + c.Right, to + c.Left);
    }
  };
  p.shown.resize(static_cast<size_t>(w) * h);
  for (const TRect& c : cells) copyCell(p.shown.data(), c);
  p.w = w;
  p.h = h;
  p.wholeNeeded = false;
  // The first picture goes the plain way: setting up shared memory costs a
  // round trip that would only delay it.
  const bool first = !p.sent++;
  if (!first && SharedImage(p, w, h)) {
    for (const TRect& c : cells) {
      copyCell(reinterpret_cast<std::uint32_t*>(p.shmImage->data), c, opaque);
      // No completion event: it would wake the ruler once more a frame. The
      // next reply of any kind says the server has read the image.
      XShmPutImage(dpy, to, gc, p.shmImage, c.Left, c.Top, c.Left, c.Top, static_cast<unsigned>(c.Width()),
                   static_cast<unsigned>(c.Height()), False);
    }
    p.shmSerial = NextRequest(dpy) - 1;
    p.shmBusy = true;
  } else {
    for (const TRect& c : cells) PutPicture(to, src, w, h, c.Left, c.Top, c.Width(), c.Height());
  }
  return true;
}

bool X11Platform::State::Answered(unsigned long serial) const {
  // Xlib knows the replies and events it read; the pointer's replies come
  // through XCB (whose numbers are the same requests', 32 bits of them).
  if (static_cast<long>(LastKnownRequestProcessed(dpy) - serial) >= 0) return true;
  return static_cast<std::int32_t>(pointerAnswered - static_cast<std::uint32_t>(serial)) >= 0;
}

bool X11Platform::State::DirectVisual() const {
  return pictureVisual->red_mask == 0xFF0000 && pictureVisual->green_mask == 0xFF00 &&
         pictureVisual->blue_mask == 0xFF && (pictureDepth == 24 || pictureDepth == 32);
}

void X11Platform::State::PutPicture(Window to, const std::uint32_t* px, int w, int h, int x0, int y0, int rw,
                                    int rh) {
  XImage* img = XCreateImage(dpy, pictureVisual, static_cast<unsigned>(pictureDepth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!img) return;
  std::vector<char> converted;
  std::vector<std::uint32_t> opaqueWords;
  if (DirectVisual() && opaque) {  // each word given the alpha of a wholly opaque pixel
    opaqueWords.resize(static_cast<size_t>(w) * h);
    for (int yy = y0; yy < y0 + rh; ++yy)
      for (int xx = x0; xx < x0 + rw; ++xx)
        opaqueWords[static_cast<size_t>(yy) * w + xx] = px[static_cast<size_t>(yy) * w + xx] | opaque;
    px = opaqueWords.data();
  }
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

bool X11Platform::State::SharedImage(Picture& p, int w, int h) {
  if (!shmAvailable) return false;
  // The server may still be reading the last picture: a reply to a later request says it is done.
  if (p.shmBusy && Answered(p.shmSerial)) p.shmBusy = false;
  if (p.shmBusy) return false;
  if (p.shmImage && p.shmImage->width == w && p.shmImage->height == h) return true;
  FreeSharedImage(p);
  p.shmImage = XShmCreateImage(dpy, pictureVisual, static_cast<unsigned>(pictureDepth), ZPixmap, nullptr, &p.shm,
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
