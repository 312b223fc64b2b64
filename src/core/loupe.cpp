#include "core/loupe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/units.h"

namespace ruler {

int ClampZoom(int zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

int NextZoom(int zoom) {
  for (int z : kZoomSteps)
    if (z > zoom) return z;
  return kMaxZoom;
}

int PreviousZoom(int zoom) {
  int result = kMinZoom;
  for (int z : kZoomSteps)
    if (z < zoom) result = z;
  return result;
}

TSize LoupeSize(int scale, int lines) {
  return {(kLoupeView + 2) * scale, (kLoupeView + LoupePanel(lines) + 3) * scale};
}

namespace {
// Floor division, for negative numerators too.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

int LoupeCentreCell(int zoom, int scale) { return (kLoupeView * scale - zoom) / 2; }

TRect LoupeSpan(int zoom, int scale) {
  const int view = kLoupeView * scale;
  const int c0 = LoupeCentreCell(zoom, scale);
  return {FloorDiv(-c0, zoom), FloorDiv(-c0, zoom), FloorDiv(view - 1 - c0, zoom) + 1,
          FloorDiv(view - 1 - c0, zoom) + 1};
}

int LoupeClearance(int zoom, int scale) {
  const TRect span = LoupeSpan(zoom, scale);
  return std::max(-span.Left, span.Right) + 24 * scale;
}

TPoint PlaceLoupe(TPoint cursor, TSize loupe, int clearance, const TRect& monitor) {
  // In 64 bits: a point may lie anywhere.
  auto along = [&](std::int64_t c, std::int64_t size, std::int64_t lo, std::int64_t hi) {
    std::int64_t p = c + clearance;                  // after the cursor
    if (p + size > hi) p = c - clearance - size;     // before it
    if (p < lo) p = std::max(lo, std::min(c + clearance, hi - size));  // no room either side: inside
    return Clamp32(p);
  };
  return {along(cursor.X, loupe.Width, monitor.Left, monitor.Right),
          along(cursor.Y, loupe.Height, monitor.Top, monitor.Bottom)};
}

Measure MeasureFrom(TPoint anchor, TPoint cursor) {
  Measure m;
  // 64-bit: points on far monitors may be far apart.
  const std::int64_t dx = static_cast<std::int64_t>(cursor.X) - anchor.X;
  const std::int64_t dy = static_cast<std::int64_t>(cursor.Y) - anchor.Y;
  m.Dx = static_cast<std::int32_t>(dx);
  m.Dy = static_cast<std::int32_t>(dy);
  m.Width = (dx < 0 ? -dx : dx) + 1;
  m.Height = (dy < 0 ? -dy : dy) + 1;
  m.Distance = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  if (dx != 0 || dy != 0) {
    // The screen's y grows downwards; on paper it grows upwards.
    m.Angle = std::atan2(static_cast<double>(-dy), static_cast<double>(dx)) * 180.0 / 3.14159265358979323846;
    if (m.Angle <= -180.0) m.Angle += 360.0;
  }
  return m;
}

std::string OneDecimal(double v) { return Decimal(v, 1); }

TPoint PlaceNote(const TRect& ruler, TSize note, int gap, const TRect& monitor) {
  // In 64 bits: the ruler may stand anywhere.
  auto inside = [](std::int64_t p, std::int64_t size, std::int64_t lo, std::int64_t hi) {
    return Clamp32(std::max(lo, std::min(p, hi - size)));
  };
  std::int64_t y = static_cast<std::int64_t>(ruler.Bottom) + gap;
  if (y + note.Height > monitor.Bottom) y = static_cast<std::int64_t>(ruler.Top) - gap - note.Height;
  if (y >= monitor.Top)  // (kept on the monitor too when the ruler stands off it)
    return {inside(ruler.Left, note.Width, monitor.Left, monitor.Right), inside(y, note.Height, monitor.Top, monitor.Bottom)};
  // A ruler as tall as the monitor: beside it, at its top.
  std::int64_t x = static_cast<std::int64_t>(ruler.Right) + gap;
  if (x + note.Width > monitor.Right) x = static_cast<std::int64_t>(ruler.Left) - gap - note.Width;
  return {inside(x, note.Width, monitor.Left, monitor.Right), inside(ruler.Top, note.Height, monitor.Top, monitor.Bottom)};
}

TPoint PlaceBox(const TRect& ruler, TSize box, int gap, const TRect& monitor) {
  // In 64 bits: the ruler may stand anywhere.
  using I = std::int64_t;
  auto fits = [](I p, I size, I lo, I hi) { return p >= lo && p + size <= hi; };
  auto inside = [](I p, I size, I lo, I hi) { return Clamp32(std::max(lo, std::min(p, hi - size))); };
  const I w = box.Width, h = box.Height;
  const I y = inside(ruler.Top, h, monitor.Top, monitor.Bottom);
  for (I x : {I{ruler.Right} + gap, I{ruler.Left} - gap - w})
    if (fits(x, w, monitor.Left, monitor.Right)) return {Clamp32(x), Clamp32(y)};
  const I x = inside(ruler.Left, w, monitor.Left, monitor.Right);
  for (I yy : {I{ruler.Bottom} + gap, I{ruler.Top} - gap - h})
    if (fits(yy, h, monitor.Top, monitor.Bottom)) return {Clamp32(x), Clamp32(yy)};
  return {inside(monitor.Left + (I{monitor.Right} - monitor.Left - w) / 2, w, monitor.Left, monitor.Right),
          inside(monitor.Top + (I{monitor.Bottom} - monitor.Top - h) / 2, h, monitor.Top, monitor.Bottom)};
}

}  // namespace ruler
