// Layer surfaces and their buffers: each picture of ours (the ruler, the
// overlays, the frozen screen, a box) is a surface on the overlay layer,
// anchored at its output's top-left corner and placed by its margins, drawn
// at its output's scale from two buffers in shared memory that are made
// again only when its size changes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "face/bitmap.h"
#include "platform/linux/clock.h"
#include "platform/wayland/wayland_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

using State = WaylandPlatform::State;
using Surface = WaylandPlatform::State::Surface;

void Configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t) {
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  if (!data) return;  // a retired one's
  Surface& s = *SurfaceData(data);
  const bool first = !s.configured;
  s.configured = true;
  s.pictureNew = true;  // the first buffer, or the same picture again
  State& w = *s.w;
  if (first && &s == &w.ruler && w.form) {
    // Shown for the first time (or again, on another output): painted as X11 paints an exposed window.
    w.form->RunHandler([&] { w.form->FormPaint(); });
  }
  w.Commit(s);
}

// The compositor took the surface away (its output went, or it was asked
// to): made again at its next showing.
void Closed(void* data, zwlr_layer_surface_v1*) {
  if (!data) return;
  Surface& s = *SurfaceData(data);
  s.w->Destroy(s);
}

const zwlr_layer_surface_v1_listener kLayerListener = {Configure, Closed};

void Released(void* data, wl_buffer* buffer) {
  if (!data) return;
  Surface& s = *SurfaceData(data);
  for (size_t i = 0; i < s.buffers.size(); ++i) {
    auto& b = s.buffers[i];
    if (b.buffer != buffer) continue;
    b.busy = false;
    // A frozen picture never changes: the buffer it came after (the blank
    // one shown for the read) gives its memory back until it is needed.
    if (s.w->IsFrozen(&s) && !s.pictureNew && s.poolFd >= 0) {
      const off_t one = static_cast<off_t>(s.bufW) * s.bufH * 4;
      fallocate(s.poolFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, one * static_cast<off_t>(i), one);
    }
  }
  if (s.pictureNew) s.w->Commit(s);  // a picture that waited for a free buffer
}

const wl_buffer_listener kBufferListener = {Released};

// The sync that follows a move of an input surface: what the compositor
// sends after it counts from the new place.
void Moved(void* data, wl_callback* cb, std::uint32_t) {
  Surface& s = *SurfaceData(data);
  wl_callback_destroy(cb);
  if (!s.moves.empty()) {
    s.eventOrigin = s.moves.front().at;
    s.moves.pop_front();
  }
}

const wl_callback_listener kMovedListener = {Moved};

int Ceil(int v, int s) { return (v + s - 1) / s; }

}  // namespace

bool WaylandPlatform::State::MakeLayer(Surface& s) {
  if (!s.on) return false;
  s.surface = wl_compositor_create_surface(compositor);
  s.scale = std::max(s.on->scale, 1);
  s.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell, s.surface, s.on->output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "ruler");
  zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
  zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  // Placed from the output's own edges, whatever panels reserve.
  zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
  std::uint32_t keys = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
  if (s.keyboard) keys = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
  else if (s.input && !s.noKeyboard && layerShellVersion >= 4) keys = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
  zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, keys);
  if (!s.input) {  // clicks and the pointer pass through to what lies below
    wl_region* none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(s.surface, none);
    wl_region_destroy(none);
  }
  wl_surface_set_buffer_scale(s.surface, s.scale);
  s.configured = false;
  SendPlace(s);
  s.eventOrigin = s.shownAt;  // a new surface: nothing came on it before
  KeepOrder(s);
  wl_surface_commit(s.surface);  // without a buffer: the configure brings the rest
  return true;
}

void WaylandPlatform::State::FreeBuffers(Surface& s) {
  for (auto& b : s.buffers) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    b = {};
  }
  if (s.pool) wl_shm_pool_destroy(s.pool);
  s.pool = nullptr;
  if (s.poolData) munmap(s.poolData, s.poolSize);
  s.poolData = nullptr;
  if (s.poolFd >= 0) close(s.poolFd);
  s.poolFd = -1;
  s.poolSize = 0;
  s.bufW = s.bufH = 0;
}

bool WaylandPlatform::State::Buffers(Surface& s, int width, int height) {
  const int bw = Ceil(std::max(width, 1), s.scale) * s.scale, bh = Ceil(std::max(height, 1), s.scale) * s.scale;
  if (s.pool && bw == s.bufW && bh == s.bufH) return true;
  FreeBuffers(s);
  const std::size_t one = static_cast<std::size_t>(bw) * bh * 4;
  const int count = s.oneBuffer ? 1 : 2;
  const std::size_t size = count * one;
  const int fd = memfd_create("ruler-buffer", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return false;
  }
  s.poolFd = fd;
  s.poolData = data;
  s.poolSize = size;
  s.pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  for (int i = 0; i < count; ++i) {
    auto& b = s.buffers[static_cast<size_t>(i)];
    b.buffer = wl_shm_pool_create_buffer(s.pool, static_cast<std::int32_t>(one * i), bw, bh, bw * 4,
                                         WL_SHM_FORMAT_ARGB8888);
    wl_buffer_add_listener(b.buffer, &kBufferListener, &s);
    b.data = reinterpret_cast<std::uint32_t*>(static_cast<char*>(data) + one * i);
  }
  s.bufW = bw;
  s.bufH = bh;
  return true;
}

void WaylandPlatform::State::SendPlace(Surface& s) {
  const LayerPlace p = PlaceOnOutput(s.at, s.on->pixels, s.scale);
  zwlr_layer_surface_v1_set_margin(s.layer, p.MarginTop, 0, 0, p.MarginLeft);
  zwlr_layer_surface_v1_set_size(s.layer, static_cast<std::uint32_t>(Ceil(std::max(s.w_, 1), s.scale)),
                                 static_cast<std::uint32_t>(Ceil(std::max(s.h_, 1), s.scale)));
  s.shownAt = p.Shown;
  s.placeNew = false;
  if (s.input) {
    s.moves.push_back({p.Shown});
    wl_callback* cb = wl_display_sync(display);
    wl_callback_add_listener(cb, &kMovedListener, &s);
  }
}

// What changed goes to the compositor once the events at hand are handled:
// the form's moves and pictures of one handler in one commit.
void WaylandPlatform::State::Commit(Surface& s) { s.dirty = true; }

void WaylandPlatform::State::CommitChanges() {
  auto send = [&](Surface& s) {
    if (!s.dirty) return;
    s.dirty = false;
    SendCommit(s);
  };
  for (auto& f : frozen) send(*f);
  send(ruler);
  send(spill);
  for (Surface& s : overlays) send(s);
  send(boxSurface);
}

void WaylandPlatform::State::SendCommit(Surface& s) {
  if (!s.shown) return;
  if (!s.layer) {
    if (!s.on) s.on = OutputAt(s.at, {s.at.X, s.at.Y, s.at.X + s.w_, s.at.Y + s.h_});
    MakeLayer(s);
    return;
  }
  if (!s.configured) return;
  if (s.placeNew) SendPlace(s);
  bool shownNow = false;
  if (s.pictureNew && Buffers(s, s.w_, s.h_)) {
    Buffer* free = nullptr;
    for (auto& b : s.buffers)
      if (b.buffer && !b.busy) {
        free = &b;
        break;
      }
    // Nothing to show yet (no picture of its own, or the screen being read): transparent.
    const bool none = s.blank || (!s.external && s.picture.size() < static_cast<size_t>(s.w_) * s.h_);
    if (free) {
      // 0x00RRGGBB to premultiplied ARGB; what the buffer has beyond the
      // picture (up to the scale's grid) is transparent.
      const std::uint32_t a = s.alpha;
      for (int y = 0; y < s.bufH; ++y) {
        std::uint32_t* row = free->data + static_cast<size_t>(y) * s.bufW;
        if (y >= s.h_ || none) {
          std::fill(row, row + s.bufW, 0u);
          continue;
        }
        const std::uint32_t* from = s.Pixels() + static_cast<size_t>(y) * s.w_;
        if (a == 255) {
          for (int x = 0; x < s.w_; ++x) row[x] = from[x] == Surface::kNotDrawn ? 0u : from[x] | 0xFF000000u;
        } else {
          for (int x = 0; x < s.w_; ++x) {
            const std::uint32_t v = from[x];
            if (v == Surface::kNotDrawn) {
              row[x] = 0;
              continue;
            }
            const std::uint32_t r = ((v >> 16) & 0xFF) * a / 255, g = ((v >> 8) & 0xFF) * a / 255,
                                bl = (v & 0xFF) * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | bl;
          }
        }
        std::fill(row + s.w_, row + s.bufW, 0u);
      }
      wl_surface_attach(s.surface, free->buffer, 0, 0);
      if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.surface)) >= 4)
        wl_surface_damage_buffer(s.surface, 0, 0, s.bufW, s.bufH);
      else
        wl_surface_damage(s.surface, 0, 0, s.bufW / s.scale, s.bufH / s.scale);
      free->busy = true;
      s.pictureNew = false;
      shownNow = true;
    }
  }
  wl_surface_commit(s.surface);
  // The new ruler shows: the old one can go (the compositor gives the
  // keyboard to what is left).
  if (shownNow && (&s == &ruler || &s == &spill) && !retired.empty()) DropRetired(true);
}

void WaylandPlatform::State::Place(Surface& s, TPoint at, int width, int height) {
  const bool resized = width != s.w_ || height != s.h_;
  if (resized && !s.external && !s.picture.empty()) {
    // Until the new picture comes the screen shows the old one from the
    // top-left corner: reads of our own pixels meanwhile give that, and
    // nothing (not ours) where it never was.
    std::vector<std::uint32_t> kept(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), Surface::kNotDrawn);
    const int keepW = std::min(width, s.w_), keepH = std::min(height, s.h_);
    if (s.picture.size() >= static_cast<size_t>(std::max(s.w_, 0)) * std::max(s.h_, 0))
      for (int y = 0; y < keepH; ++y)
        std::copy_n(s.picture.begin() + static_cast<std::ptrdiff_t>(y) * s.w_, std::max(keepW, 0),
                    kept.begin() + static_cast<std::ptrdiff_t>(y) * width);
    s.picture = std::move(kept);
  }
  s.at = at;
  s.w_ = width;
  s.h_ = height;
  Output* o = OutputAt(at, {at.X, at.Y, Clamp32(std::int64_t{at.X} + width), Clamp32(std::int64_t{at.Y} + height)});
  // A layer surface stays on the output it was made for: moved to another,
  // it is made again there.
  if (s.layer && o != s.on) Destroy(s);
  s.on = o;
  s.placeNew = true;
  // Where it stands from now on, for what comes before the compositor has it.
  if (o) s.shownAt = PlaceOnOutput(at, o->pixels, std::max(o->scale, 1)).Shown;
}

void WaylandPlatform::State::Show(Surface& s, const std::uint32_t* px, int width, int height) {
  if (width != s.w_ || height != s.h_) Place(s, s.at, width, height);
  s.picture.assign(px, px + static_cast<size_t>(width) * height);
  s.pictureNew = true;
  s.shown = true;
  Commit(s);
}

void WaylandPlatform::State::Hide(Surface& s) {
  if (!s.shown) return;
  s.shown = false;
  Destroy(s);
}

void WaylandPlatform::State::Destroy(Surface& s) {
  if (s.layer) zwlr_layer_surface_v1_destroy(s.layer);
  if (s.surface) wl_surface_destroy(s.surface);
  Forget(s);
  FreeBuffers(s);
}

void WaylandPlatform::State::Forget(Surface& s) {
  if (pointerOn == &s) pointerOn = nullptr;
  if (grabbed == &s) grabbed = nullptr;
  s.layer = nullptr;
  s.surface = nullptr;
  s.configured = false;
  s.placeNew = true;
}

void WaylandPlatform::State::Retire(Surface& s) {
  if (!s.layer) return;
  Retired r;
  r.surface = s.surface;
  r.layer = s.layer;
  r.pool = s.pool;
  r.data = s.poolData;
  r.size = s.poolSize;
  r.fd = s.poolFd;
  for (size_t i = 0; i < s.buffers.size(); ++i) {
    r.buffers[i] = s.buffers[i].buffer;
    if (r.buffers[i]) wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(r.buffers[i]), nullptr);
    s.buffers[i] = {};
  }
  wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(r.layer), nullptr);
  r.until = NowMs() + 500;
  retired.push_back(r);
  Forget(s);
  s.pool = nullptr;
  s.poolData = nullptr;
  s.poolFd = -1;
  s.poolSize = 0;
  s.bufW = s.bufH = 0;
}

void WaylandPlatform::State::DropRetired(bool all) {
  const std::int64_t now = NowMs();
  for (auto it = retired.begin(); it != retired.end();) {
    if (!all && it->until > now) {
      ++it;
      continue;
    }
    zwlr_layer_surface_v1_destroy(it->layer);
    wl_surface_destroy(it->surface);
    for (wl_buffer* b : it->buffers)
      if (b) wl_buffer_destroy(b);
    if (it->pool) wl_shm_pool_destroy(it->pool);
    if (it->data) munmap(it->data, it->size);
    if (it->fd >= 0) close(it->fd);
    it = retired.erase(it);
  }
}

WaylandPlatform::State::Surface* WaylandPlatform::State::SurfaceOf(wl_surface* surface) {
  if (!surface) return nullptr;
  if (ruler.surface == surface) return &ruler;
  if (spill.surface == surface) return &spill;
  for (auto& f : frozen)
    if (f->surface == surface) return f.get();
  for (Surface& s : overlays)
    if (s.surface == surface) return &s;
  if (boxSurface.surface == surface) return &boxSurface;
  return nullptr;
}

bool WaylandPlatform::State::OwnPixel(TPoint p, std::uint32_t& rgb) const {
  auto in = [&](const Surface& s) {
    if (!s.shown || (s.picture.empty() && !s.external)) return false;
    const int x = p.X - s.shownAt.X, y = p.Y - s.shownAt.Y;
    if (x < 0 || y < 0 || x >= s.w_ || y >= s.h_) return false;
    if (!s.external && s.picture.size() < static_cast<size_t>(s.w_) * s.h_) return false;
    rgb = s.Pixels()[static_cast<size_t>(y) * s.w_ + x];
    return rgb != Surface::kNotDrawn;
  };
  if (in(boxSurface) || in(ruler)) return true;
  for (const Surface& s : overlays)
    if (in(s)) return true;
  for (const auto& f : frozen)
    if (in(*f)) return true;
  return false;}

void WaylandPlatform::State::FollowRuler() {
  Surface& s = spill;
  Output* other = nullptr;
  if (ruler.shown && ruler.on && !ruler.picture.empty()) {
    const TRect r{ruler.shownAt.X, ruler.shownAt.Y, Clamp32(std::int64_t{ruler.shownAt.X} + ruler.w_),
                  Clamp32(std::int64_t{ruler.shownAt.Y} + ruler.h_)};
    std::int64_t most = 0;
    for (const auto& o : outputs) {
      if (o.get() == ruler.on || o->scale != ruler.on->scale) continue;
      const TRect c = r.Clip(o->pixels);
      const std::int64_t area = c.Empty() ? 0 : std::int64_t{c.Width()} * c.Height();
      if (area > most) {
        most = area;
        other = o.get();
      }
    }
  }
  if (!other) {
    Hide(s);
    return;
  }
  if (s.layer && s.on != other) Destroy(s);
  s.on = other;
  s.at = ruler.at;
  s.w_ = ruler.w_;
  s.h_ = ruler.h_;
  s.alpha = ruler.alpha;
  s.blank = ruler.blank;
  s.shownAt = PlaceOnOutput(ruler.at, other->pixels, std::max(other->scale, 1)).Shown;
  s.external = ruler.picture.data();  // the ruler's own, as it is now
  s.placeNew = true;
  s.pictureNew = true;
  s.shown = true;
  Commit(s);
}

// --- The form's window ------------------------------------------------------------

void WaylandPlatform::SetBounds(int left, int top, int width, int height) {
  State& w = *w_;
  w.left = left;
  w.top = top;
  w.width = width;
  w.height = height;
  w.Place(w.ruler, w.ToPixels({left, top}), width, height);
  w.Commit(w.ruler);
  w.FollowRuler();
}

void WaylandPlatform::Present(const TBitmap& face) {
  State& w = *w_;
  if (face.Width() <= 0 || face.Height() <= 0) return;
  w.Show(w.ruler, face.Pixels(), face.Width(), face.Height());
  w.FollowRuler();
  w.LookAgainAfterPaint();
}

// Layer surfaces have no title: the caption is kept for nothing.
void WaylandPlatform::SetCaption(const std::string&) {}

void WaylandPlatform::SetTranslucent(bool on, std::uint8_t alpha) {
  State& w = *w_;
  w.ruler.alpha = on ? alpha : 255;
  w.ruler.pictureNew = true;
  w.Commit(w.ruler);
  w.FollowRuler();
}

void WaylandPlatform::ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) {
  State& w = *w_;
  Surface& s = w.overlays[static_cast<size_t>(which)];
  if (image.Width() <= 0 || image.Height() <= 0) {
    w.Hide(s);
    return;
  }
  const TPoint at = w.ToPixels(topLeft);
  if (!(at == s.at) || image.Width() != s.w_ || image.Height() != s.h_) w.Place(s, at, image.Width(), image.Height());
  w.Show(s, image.Pixels(), image.Width(), image.Height());
}

void WaylandPlatform::HideOverlay(Overlay which) { w_->Hide(w_->overlays[static_cast<size_t>(which)]); }

TColor WaylandPlatform::GetPixel(TPoint p) {
  State& w = *w_;
  std::uint32_t rgb = 0;
  if (w.OwnPixel(w.ToPixels(p), rgb)) return FromPixel(rgb);
  return kInvalidColor;
}

// Only our own surfaces can be read: elsewhere on an output a point is
// unread, off every output off the screen.
void WaylandPlatform::ReadScreen(ScreenPatch& patch) {
  State& w = *w_;
  const TRect a = patch.Area;
  const int width = a.Width();
  patch.Pixels.assign(static_cast<size_t>(std::max(width, 0)) * std::max(a.Height(), 0), kPatchOffScreen);
  for (int y = a.Top; y < a.Bottom; ++y)
    for (int x = a.Left; x < a.Right; ++x) {
      const TPoint px = w.ToPixels({x, y});
      bool on = w.outputs.empty();
      for (const auto& o : w.outputs) on = on || o->pixels.Contains(px);
      if (!on) continue;
      std::uint32_t rgb = 0;
      patch.Pixels[static_cast<size_t>(y - a.Top) * width + (x - a.Left)] = w.OwnPixel(px, rgb) ? rgb : kPatchUnread;
    }
}

}  // namespace ruler
