// The Wayland back end's arithmetic (wayland_layout.h).
#include "platform/wayland/wayland_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/units.h"

namespace ruler {

std::vector<TRect> PixelLayout(const std::vector<OutputPlace>& outputs) {
  const size_t n = outputs.size();
  std::vector<TRect> pixels(n);
  // Left edges first, outputs in order of their logical left edge, so that
  // the one an output adjoins is placed before it; then the top edges alike.
  auto place = [&](bool horizontal) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    auto start = [&](size_t i) { return horizontal ? outputs[i].Logical.Left : outputs[i].Logical.Top; };
    auto end = [&](size_t i) { return horizontal ? outputs[i].Logical.Right : outputs[i].Logical.Bottom; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return start(a) < start(b); });
    std::vector<int> placed(n, 0);
    for (size_t k = 0; k < n; ++k) {
      const size_t i = order[k];
      const OutputPlace& o = outputs[i];
      const int s = std::max(o.Scale, 1);
      std::int64_t at = std::int64_t{start(i)} * s;
      for (size_t j = 0; j < k; ++j) {
        const size_t before = order[j];
        if (end(before) == start(i)) {  // adjoins it: starts where that one ends, in pixels
          const OutputPlace& b = outputs[before];
          const int size = horizontal ? b.Logical.Width() : b.Logical.Height();
          at = std::int64_t{placed[before]} + std::int64_t{size} * std::max(b.Scale, 1);
          break;
        }
      }
      placed[i] = Clamp32(at);
      const std::int64_t size = std::int64_t{horizontal ? o.Logical.Width() : o.Logical.Height()} * s;
      TRect& r = pixels[i];
      if (horizontal) {
        r.Left = placed[i];
        r.Right = Clamp32(at + size);
      } else {
        r.Top = placed[i];
        r.Bottom = Clamp32(at + size);
      }
    }
  };
  place(true);
  place(false);
  return pixels;
}

int PrimaryOutput(const std::vector<OutputPlace>& outputs) {
  std::vector<TMonitorPlace> places;
  for (const OutputPlace& o : outputs) places.push_back({o.Logical, false});
  return OriginMonitor(places);
}

int OutputFor(const std::vector<TRect>& pixels, TPoint topLeft, const TRect& window, int fallback) {
  for (size_t i = 0; i < pixels.size(); ++i)
    if (pixels[i].Contains(topLeft)) return static_cast<int>(i);
  int best = fallback;
  std::int64_t bestArea = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const TRect c = window.Clip(pixels[i]);
    const std::int64_t area = c.Empty() ? 0 : std::int64_t{c.Width()} * c.Height();
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  return best;
}

namespace {
int FloorDiv(std::int64_t a, int b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return Clamp32(q);
}
}  // namespace

LayerPlace PlaceOnOutput(TPoint topLeft, const TRect& output, int scale) {
  const int s = std::max(scale, 1);
  LayerPlace p;
  p.MarginLeft = FloorDiv(std::int64_t{topLeft.X} - output.Left, s);
  p.MarginTop = FloorDiv(std::int64_t{topLeft.Y} - output.Top, s);
  p.Shown = {Clamp32(std::int64_t{output.Left} + std::int64_t{p.MarginLeft} * s),
             Clamp32(std::int64_t{output.Top} + std::int64_t{p.MarginTop} * s)};
  return p;
}

int PixelOf(double logical, int scale) {
  const double v = std::floor(logical * std::max(scale, 1));
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

BackendWish WishOf(std::string_view word) {
  if (word.empty()) return BackendWish::Auto;
  if (word == "wayland") return BackendWish::Wayland;
  if (word == "x11") return BackendWish::X11;
  return BackendWish::Unknown;
}

CaptureWish CaptureWishOf(std::string_view word) {
  if (word.empty()) return CaptureWish::Auto;
  if (word == "wlr") return CaptureWish::Wlr;
  if (word == "ext") return CaptureWish::Ext;
  return CaptureWish::Unknown;
}

Capture ChooseCapture(CaptureWish wish, bool wlrOffered, bool extOffered) {
  if (wish == CaptureWish::Ext && extOffered) return Capture::Ext;
  if (wlrOffered) return Capture::Wlr;
  return extOffered ? Capture::Ext : Capture::None;
}

}  // namespace ruler
