// The Wayland back end's arithmetic (wayland_layout.h).
#include "platform/wayland/wayland_layout.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/units.h"
#include "ui/platform.h"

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

std::uint16_t VirtualKeyOfKeysym(std::uint32_t ks) {
  switch (ks) {
    case XKB_KEY_Left: case XKB_KEY_KP_Left: return vk::Left;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: return vk::Right;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: return vk::Up;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: return vk::Down;
    case XKB_KEY_Escape: return vk::Escape;
    case XKB_KEY_space: return vk::Space;
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: return vk::Return;
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return vk::Shift;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: return vk::Control;
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: return vk::Menu;
    case XKB_KEY_BackSpace: return 8;
    case XKB_KEY_Tab: return 9;
    case XKB_KEY_Prior: return 33;
    case XKB_KEY_Next: return 34;
    case XKB_KEY_End: return 35;
    case XKB_KEY_Home: return 36;
    case XKB_KEY_Insert: return 45;
    case XKB_KEY_Delete: return 46;
    case XKB_KEY_equal: case XKB_KEY_plus: return vk::OemPlus;
    case XKB_KEY_minus: case XKB_KEY_underscore: return vk::OemMinus;
    case XKB_KEY_KP_Add: return vk::Add;
    case XKB_KEY_KP_Subtract: return vk::Subtract;
    case XKB_KEY_bracketleft: case XKB_KEY_braceleft: return vk::OemOpen;
    case XKB_KEY_bracketright: case XKB_KEY_braceright: return vk::OemClose;
    default: break;
  }
  if (ks >= XKB_KEY_a && ks <= XKB_KEY_z) return static_cast<std::uint16_t>('A' + (ks - XKB_KEY_a));
  if (ks >= XKB_KEY_A && ks <= XKB_KEY_Z) return static_cast<std::uint16_t>('A' + (ks - XKB_KEY_A));
  if (ks >= XKB_KEY_0 && ks <= XKB_KEY_9) return static_cast<std::uint16_t>('0' + (ks - XKB_KEY_0));
  if (ks >= XKB_KEY_F1 && ks <= XKB_KEY_F24) return static_cast<std::uint16_t>(vk::F1 + (ks - XKB_KEY_F1));
  return 0;
}

BackendWish WishOf(std::string_view word) {
  if (word.empty()) return BackendWish::Auto;
  if (word == "wayland") return BackendWish::Wayland;
  if (word == "x11") return BackendWish::X11;
  return BackendWish::Unknown;
}

}  // namespace ruler
