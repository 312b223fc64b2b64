// The frozen screen of the measure mode (F): each output read once through
// wlr-screencopy or ext-image-copy-capture (wayland_capture_ext.h), with
// nothing of ours in it (our surfaces show nothing for the read; for
// wlr-screencopy the pointer's image is taken away too: a software cursor is
// drawn into its captures whatever overlay_cursor says, where ext's leaves
// the pointer out when not asked to paint it), and shown on a surface over
// the whole output, on the overlay layer under the ruler's own.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/tr.h"
#include "platform/linux/clock.h"
#include "platform/wayland/wayland_picture.h"
#include "platform/wayland/wayland_state.h"

namespace ruler {

namespace {

using State = WaylandPlatform::State;
using Surface = WaylandPlatform::State::Surface;

// One capture under way: what the compositor offers, then the copy.
struct Copy {
  State* w = nullptr;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool haveShm = false;
  bool offered = false;  // all the buffer types are told
  bool yInvert = false;
  bool done = false, failed = false;
};

void Buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
            std::uint32_t stride) {
  Copy& c = *static_cast<Copy*>(data);
  if (c.haveShm) return;
  c.haveShm = true;
  c.format = format;
  c.width = width;
  c.height = height;
  c.stride = stride;
}
void Flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<Copy*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void Ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<Copy*>(data)->done = true;
}
void Failed(void* data, zwlr_screencopy_frame_v1*) {
  Copy& c = *static_cast<Copy*>(data);
  c.failed = c.done = true;
}
void Damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void Dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void BufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->offered = true; }

const zwlr_screencopy_frame_v1_listener kFrameListener = {Buffer, Flags, Ready, Failed, Damage, Dmabuf, BufferDone};

}  // namespace

bool WaylandPlatform::State::IsFrozen(const Surface* s) const {
  for (const auto& f : frozen)
    if (f.get() == s) return s != nullptr;
  return false;
}

bool WaylandPlatform::State::WaitFor(const bool& done, int ms) {
  const std::int64_t until = NowMs() + ms;
  while (!done) {
    CommitChanges();
    if (wl_display_dispatch_pending(display) < 0 || !Flush()) return false;
    if (done) break;
    const std::int64_t left = until - NowMs();
    if (left <= 0) return false;
    if (wl_display_prepare_read(display) != 0) continue;
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      wl_display_cancel_read(display);
    }
  }
  return true;
}

// A round trip, given up after `ms`: its callback is then let go, so that a
// late answer writes into nothing (the flag it sets lives on this stack).
bool WaylandPlatform::State::Sync(int ms) {
  bool done = false;
  wl_callback* cb = wl_display_sync(display);
  static const wl_callback_listener kDone = {[](void* data, wl_callback* c, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(c);
  }};
  wl_callback_add_listener(cb, &kDone, &done);
  WaitFor(done, ms);
  if (!done) wl_callback_destroy(cb);
  return done;
}

bool WaylandPlatform::State::Capture(Output& o, ScreenPatch& shot, std::string& why, const TRect* region) {
  if (captureExt) {
    // The region is in the output's logical pixels; ext copies all of it,
    // in its own pixels.
    const int s = std::max(o.scale, 1);
    TRect part;
    if (region) part = {region->Left * s, region->Top * s, region->Right * s, region->Bottom * s};
    const ExtCapturers with{shm, extSources, extCopies};
    return CaptureOutputExt(
        with, o.output, [this](const bool& done, int ms) { return WaitFor(done, ms); }, 2000, region ? &part : nullptr,
        shot.Area.Width(), shot.Area.Height(), shot.Pixels, why);
  }
  Copy c;
  c.w = this;
  zwlr_screencopy_frame_v1* frame =
      region ? zwlr_screencopy_manager_v1_capture_output_region(screencopy, 0, o.output, region->Left, region->Top,
                                                                region->Width(), region->Height())
             : zwlr_screencopy_manager_v1_capture_output(screencopy, 0, o.output);
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &c);
  // Version 3 tells every buffer type, then buffer_done; before that the
  // shared-memory buffer is the one.
  const bool v3 = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(frame)) >= 3;
  const std::int64_t until = NowMs() + 2000;
  while (!c.failed && !(c.haveShm && (!v3 || c.offered))) {
    if (!WaitFor(v3 ? c.offered : c.haveShm, static_cast<int>(std::max<std::int64_t>(until - NowMs(), 0)))) break;
  }
  if (!c.haveShm || c.failed || c.width == 0 || c.height == 0 || c.stride < c.width * 4) {
    zwlr_screencopy_frame_v1_destroy(frame);
    why = c.failed ? Tr("the compositor could not copy the output") : Tr("the compositor offered no picture of the output");
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(c.stride) * c.height;
  const int fd = memfd_create("ruler-capture", MFD_CLOEXEC);
  void* data = MAP_FAILED;
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    if (fd >= 0) close(fd);
    zwlr_screencopy_frame_v1_destroy(frame);
    why = std::strerror(errno);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(c.width),
                                                static_cast<std::int32_t>(c.height),
                                                static_cast<std::int32_t>(c.stride), c.format);
  zwlr_screencopy_frame_v1_copy(frame, buffer);
  const bool copied = WaitFor(c.done, 2000) && !c.failed;
  bool known = true;
  if (copied) {
    // Into the output's place, pixel for pixel: the copy comes as the
    // output's own buffer holds it, in the panel's orientation, turned back
    // here by the output's transform (and scaled to its place where the
    // sizes still differ).
    CapturedBuffer b;
    b.Data = data;
    b.Format = c.format;
    b.Width = c.width;
    b.Height = c.height;
    b.Stride = c.stride;
    b.YInvert = c.yInvert;
    b.Transform = static_cast<std::uint32_t>(o.transform);
    known = ReadCapturedBuffer(b, nullptr, shot.Area.Width(), shot.Area.Height(), shot.Pixels);
  }
  wl_buffer_destroy(buffer);
  wl_shm_pool_destroy(pool);
  munmap(data, size);
  close(fd);
  zwlr_screencopy_frame_v1_destroy(frame);
  if (!copied) why = Tr("the compositor could not copy the output");
  else if (!known) why = Tr("the compositor's picture is in a format the ruler does not read");
  return copied;
}

int WaylandPlatform::State::Rank(const Surface& s) const {
  if (&s == &boxSurface) return 3;
  if (&s == &ruler || &s == &spill) return 1;
  return IsFrozen(&s) ? 0 : 2;
}

void WaylandPlatform::State::KeepOrder(Surface& made) {
  if (laterAbove < 0) return;
  const int rank = Rank(made);
  auto again = [&](Surface& s) {
    if (&s == &made || !s.layer || !s.shown) return;
    const int r = Rank(s);
    // Later ones go under (or over): those that belong there are made again after it.
    if (laterAbove == 0 ? r < rank : r > rank) {
      if (s.surface && s.surface == keyboardOn && (&s == &ruler || &s == &spill)) Retire(s);
      else Destroy(s);
      Commit(s);
    }
  };
  again(ruler);
  again(spill);
  for (Surface& s : overlays) again(s);
  for (auto& f : frozen) again(*f);
  again(boxSurface);
}

void WaylandPlatform::State::LearnStacking(Surface& later, Surface& earlier) {
  if (laterAbove >= 0 || !(screencopy || captureExt) || !later.shown || !earlier.shown || !later.on) return;
  // Both on the screen first, with the pictures they have now: one still
  // waiting for a buffer the compositor keeps (the ruler's, shown again
  // after the read) would leave the other seen through it, and the order
  // learnt upside down (the ruler made again under the frozen screen, its
  // keys lost; a loupe hidden under it).
  const std::int64_t until = NowMs() + 1000;
  auto pending = [](const Surface& s) { return s.pictureNew || s.dirty || s.blank || !s.configured; };
  while ((pending(later) || pending(earlier)) && NowMs() < until) {
    Sync(100);
  }
  if (pending(later) || pending(earlier)) return;  // learnt at another time
  for (int i = 0; i < 3; ++i) {
    Sync(500);
  }
  if (!later.configured || !earlier.configured) return;
  // A pixel both show, in colours of their own, away from the pointer and on
  // one pixel of the output's logical grid.
  const TRect a{later.shownAt.X, later.shownAt.Y, later.shownAt.X + later.w_, later.shownAt.Y + later.h_};
  const TRect b{earlier.shownAt.X, earlier.shownAt.Y, earlier.shownAt.X + earlier.w_, earlier.shownAt.Y + earlier.h_};
  const TRect both = a.Clip(b).Clip(later.on->pixels);
  if (both.Empty()) return;
  const int s = std::max(later.on->scale, 1);
  for (int y = both.Top; y < both.Bottom; y += s)
    for (int x = both.Left; x < both.Right; x += s) {
      if (std::abs(x - pointerPixel.X) < 64 && std::abs(y - pointerPixel.Y) < 64) continue;
      const std::uint32_t l = later.Pixels()[static_cast<size_t>(y - a.Top) * later.w_ + (x - a.Left)];
      const std::uint32_t e = earlier.Pixels()[static_cast<size_t>(y - b.Top) * earlier.w_ + (x - b.Left)];
      if (l == e) continue;
      const int lx = (x - later.on->pixels.Left) / s, ly = (y - later.on->pixels.Top) / s;
      ScreenPatch shot;
      shot.Area = {0, 0, 1, 1};
      std::string why;
      const TRect region{lx, ly, lx + 1, ly + 1};
      if (!Capture(*later.on, shot, why, &region)) return;
      if (shot.Pixels[0] == l) laterAbove = 1;
      else if (shot.Pixels[0] == e) laterAbove = 0;
      if (laterAbove >= 0) KeepOrder(later);
      return;
    }
}

bool WaylandPlatform::FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) {
  State& w = *w_;
  shots.clear();
  if (!w.screencopy && !w.captureExt) {
    why = Tr("this Wayland desktop gives no picture of its screen (zwlr_screencopy_manager_v1 or "
             "ext_image_copy_capture_manager_v1)");
    return false;
  }
  if (w.outputs.empty()) {
    why = Tr("no output to read");
    return false;
  }
  UnfreezeScreen();
  // What the handlers before asked for goes first (a loupe opened by a key
  // that came with this F): made after the frozen surfaces, while the order
  // of the compositor's layers is not known yet, it would lie under them.
  w.CommitChanges();
  // Ours show nothing for the read; the pointer's image goes where it is ours to set.
  auto blank = [&](Surface& s, bool on) {
    if (!s.shown) return;
    s.blank = on;
    s.pictureNew = true;
    w.Commit(s);
  };
  // In MonitorBounds()'s order: the primary output first.
  std::vector<State::Output*> order;
  for (auto& o : w.outputs) order.push_back(o.get());
  if (w.primary > 0) std::swap(order.front(), order[static_cast<size_t>(w.primary)]);
  // The surfaces over the outputs come first, showing nothing yet: the
  // pointer is then over one of ours wherever it is, and its image can be
  // taken away for the read.
  w.capturing = true;
  blank(w.ruler, true);
  w.FollowRuler();
  for (Surface& s : w.overlays) blank(s, true);
  for (size_t i = 0; i < order.size(); ++i) {
    if (w.frozen.size() <= i) {
      w.frozen.push_back(std::make_unique<Surface>());
      Surface& s = *w.frozen.back();
      s.w = &w;
      s.name = "frozen";
      s.input = true;  // the pointer is known over it; its keyboard stays the ruler's
      s.noKeyboard = true;
    }
    Surface& s = *w.frozen[i];
    const TRect b = w.InfoOf(*order[i]).Bounds;
    s.blank = true;
    s.external = nullptr;
    w.Place(s, w.ToPixels({b.Left, b.Top}), b.Width(), b.Height());  // blank: no picture of its own needed
    s.shown = true;
    s.pictureNew = true;
    w.Commit(s);
  }
  auto roundtrip = [&] { w.Sync(1000); };
  roundtrip();  // configured
  roundtrip();  // shown, and the pointer's enter on them
  if (!w.pointerOn) {
    // Some compositors tell a surface that appears under a still pointer only at its next move.
    const std::int64_t until = NowMs() + 100;
    while (!w.pointerOn && NowMs() < until) roundtrip();
  }
  const bool hidePointer = !w.captureExt && w.pointer && w.pointerOn;
  if (hidePointer) wl_pointer_set_cursor(w.pointer, w.enterSerial, nullptr, 0, 0);
  roundtrip();

  int read = 0;
  std::string reason;
  for (State::Output* o : order) {
    ScreenPatch shot;
    shot.Area = w.InfoOf(*o).Bounds;
    if (w.Capture(*o, shot, reason)) ++read;
    else shot.Pixels.assign(static_cast<size_t>(shot.Area.Width()) * shot.Area.Height(), kPatchUnread);
    shots.push_back(std::move(shot));
  }
  w.capturing = false;
  blank(w.ruler, false);
  w.FollowRuler();
  for (Surface& s : w.overlays) blank(s, false);
  if (hidePointer && w.pointerOn) w.SetCursor(w.enterSerial);
  if (read == 0) {
    UnfreezeScreen();
    shots.clear();
    why = reason;
    return false;
  }
  // Each picture over its output, under ours.
  for (size_t i = 0; i < order.size(); ++i) {
    Surface& s = *w.frozen[i];
    s.blank = false;
    // Shown from the form's own copy, which it keeps until the screen thaws.
    s.external = shots[i].Pixels.data();
    std::vector<std::uint32_t>().swap(s.picture);
    s.pictureNew = true;
    w.Commit(s);
  }
  if (w.laterAbove < 0 && w.frozen.front()->on == w.ruler.on) {
    w.CommitChanges();
    w.LearnStacking(*w.frozen.front(), w.ruler);
  }
  return true;
}

void WaylandPlatform::UnfreezeScreen() {
  State& w = *w_;
  for (auto& f : w.frozen) {
    w.Hide(*f);
    std::vector<std::uint32_t>().swap(f->picture);  // its memory back at once
    f->external = nullptr;  // the form's picture goes once this returns
    f->w_ = f->h_ = 0;
  }
}

}  // namespace ruler
