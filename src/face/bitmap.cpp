#include "face/bitmap.h"

#include <algorithm>
#include <utility>

namespace ruler {

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * height, 0xFFFFFF);
  clip_ = changed_ = {0, 0, width, height};
}

void TBitmap::FillSpan(int y, int x1, int x2, std::uint32_t v) {
  if (y < clip_.Top || y >= clip_.Bottom) return;
  x1 = std::max(x1, clip_.Left);
  x2 = std::min(x2, clip_.Right);
  if (x1 >= x2) return;
  std::uint32_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
  std::fill(row + x1, row + x2, v);
}

void TBitmap::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x2 - x1 < 1 || y2 - y1 < 1) return;
  FillSpan(y1, x1, x2, pen_);
  for (int y = std::max(y1 + 1, clip_.Top), last = std::min(y2 - 1, clip_.Bottom); y < last; ++y) {
    FillSpan(y, x1, x1 + 1, pen_);
    FillSpan(y, x1 + 1, x2 - 1, brush_);
    FillSpan(y, x2 - 1, x2, pen_);
  }
  if (y2 - 1 > y1) FillSpan(y2 - 1, x1, x2, pen_);
}

void TBitmap::Ellipse(int x1, int y1, int x2, int y2, int rim) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int w = x2 - x1, h = y2 - y1;
  if (w < 1 || h < 1) return;
  // A pixel is inside when its centre lies in the ellipse inscribed in the box;
  // inside pixels with an outside pixel within `rim` along a row or a column
  // make the rim.
  const double rx = w / 2.0, ry = h / 2.0;
  auto inside = [&](int dx, int dy) {
    if (dx < 0 || dy < 0 || dx >= w || dy >= h) return false;
    double u = (dx + 0.5 - rx) / rx, v = (dy + 0.5 - ry) / ry;
    return u * u + v * v <= 1.0;
  };
  for (int dy = 0; dy < h; ++dy) {
    int y = y1 + dy;
    if (y < clip_.Top || y >= clip_.Bottom) continue;
    for (int dx = 0; dx < w; ++dx) {
      int x = x1 + dx;
      if (x < clip_.Left || x >= clip_.Right || !inside(dx, dy)) continue;
      bool edge = false;
      for (int d = 1; d <= rim && !edge; ++d)
        edge = !inside(dx - d, dy) || !inside(dx + d, dy) || !inside(dx, dy - d) || !inside(dx, dy + d);
      pixels_[static_cast<size_t>(y) * width_ + x] = edge ? pen_ : brush_;
    }
  }
}

void TBitmap::Draw(int x, int y, const Glyph& g) {
  if (x >= clip_.Right || y >= clip_.Bottom || x + g.width <= clip_.Left || y + g.height <= clip_.Top) return;
  const int y0 = std::max(0, clip_.Top - y), y1 = std::min(g.height, clip_.Bottom - y);
  const int x0 = std::max(0, clip_.Left - x), x1 = std::min(g.width, clip_.Right - x);
  const std::uint32_t clip = (x1 >= 32 ? ~0u : ((1u << x1) - 1)) & ~((1u << x0) - 1);
  for (int gy = y0; gy < y1; ++gy) {
    std::uint32_t bits = g.rows[gy] & clip;
    const size_t row = static_cast<size_t>(y + gy) * width_;
    while (bits) {
      int gx = __builtin_ctz(bits);
      pixels_[row + (x + gx)] = 0x000000;
      bits &= bits - 1;
    }
  }
}

void TBitmap::DrawScaled(int x, int y, const Glyph& g, int scale, std::uint32_t rgb) {
  if (x >= clip_.Right || y >= clip_.Bottom || x + g.width * scale <= clip_.Left ||
      y + g.height * scale <= clip_.Top)
    return;
  // Each run of set pixels in a row is one rectangle.
  for (int gy = 0; gy < g.height; ++gy) {
    std::uint32_t bits = g.rows[gy];
    while (bits) {
      const int first = __builtin_ctz(bits);
      int last = first;
      while (last + 1 < 32 && ((bits >> (last + 1)) & 1u)) ++last;
      Fill(x + first * scale, y + gy * scale, x + (last + 1) * scale, y + (gy + 1) * scale, rgb);
      bits &= last + 1 >= 32 ? 0u : ~((1u << (last + 1)) - 1);
    }
  }
}

void TBitmap::Fill(int x1, int y1, int x2, int y2, std::uint32_t rgb) {
  // Clipped once: the scale's ticks are many narrow rectangles.
  x1 = std::max(x1, clip_.Left);
  x2 = std::min(x2, clip_.Right);
  y1 = std::max(y1, clip_.Top);
  y2 = std::min(y2, clip_.Bottom);
  if (x1 >= x2 || y1 >= y2) return;
  std::uint32_t* row = pixels_.data() + static_cast<size_t>(y1) * width_;
  for (int y = y1; y < y2; ++y, row += width_)
    for (int x = x1; x < x2; ++x) row[x] = rgb;
}

std::optional<TRect> ChangedArea(const std::uint32_t* shown, const std::uint32_t* next, int w, int h) {
  int x0 = w, x1 = 0, y0 = -1, y1 = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* a = next + static_cast<std::size_t>(y) * w;
    const std::uint32_t* b = shown + static_cast<std::size_t>(y) * w;
    if (std::equal(a, a + w, b)) continue;
    if (y0 < 0) y0 = y;
    y1 = y + 1;
    int l = 0, r = w;
    while (a[l] == b[l]) ++l;
    while (a[r - 1] == b[r - 1]) --r;
    x0 = std::min(x0, l);
    x1 = std::max(x1, r);
  }
  if (y0 < 0) return std::nullopt;
  return TRect{x0, y0, x1, y1};
}

std::vector<TRect> ChangedCells(const std::uint32_t* shown, const std::uint32_t* next, int w, int h, int gap) {
  return ChangedCells(shown, next, w, h, gap, {0, 0, w, h});
}

std::vector<TRect> ChangedCells(const std::uint32_t* shown, const std::uint32_t* next, int w, int h, int gap,
                                const TRect& within) {
  const TRect in = within.Clip({0, 0, w, h});
  if (in.Empty()) return {};
  // Each column's first and last changed row (top > bottom: none).
  std::vector<int> top(static_cast<size_t>(w), h), bottom(top.size(), -1);
  for (int y = in.Top; y < in.Bottom; ++y) {
    const std::uint32_t* a = next + static_cast<std::size_t>(y) * w;
    const std::uint32_t* b = shown + static_cast<std::size_t>(y) * w;
    if (std::equal(a + in.Left, a + in.Right, b + in.Left)) continue;
    for (int x = in.Left; x < in.Right; ++x)
      if (a[x] != b[x]) {
        top[static_cast<size_t>(x)] = std::min(top[static_cast<size_t>(x)], y);
        bottom[static_cast<size_t>(x)] = y;
      }
  }
  std::vector<TRect> cells;
  for (int x = in.Left; x < in.Right; ++x) {
    const int t = top[static_cast<size_t>(x)], b = bottom[static_cast<size_t>(x)];
    if (b < 0) continue;
    if (!cells.empty() && x - cells.back().Right < gap) {
      TRect& c = cells.back();
      c.Right = x + 1;
      c.Top = std::min(c.Top, t);
      c.Bottom = std::max(c.Bottom, b + 1);
    } else {
      cells.push_back({x, t, x + 1, b + 1});
    }
  }
  return cells;
}

}  // namespace ruler
