// A monitor's stream of frames (the screen-sharing portal's) against its
// place on the desktop: frames may have more pixels than the monitor has
// desktop points (a scaled monitor), and both ways are scaled by the ratio of
// the sizes, rounding toward the monitor's top-left corner. Plain arithmetic.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace ruler {

struct TStreamPlace {
  TRect Desktop;             // the monitor on the desktop, in points
  std::int32_t FrameW = 0;   // its frames' size, in pixels
  std::int32_t FrameH = 0;
};

// A point of the frame (the cursor the stream reports) on the desktop; the
// frame's own point where either size is unknown.
inline TPoint FrameToDesktop(const TStreamPlace& s, std::int32_t fx, std::int32_t fy) {
  const std::int64_t w = s.Desktop.Width(), h = s.Desktop.Height();
  const std::int64_t x = s.FrameW > 0 && w > 0 ? fx * w / s.FrameW : fx;
  const std::int64_t y = s.FrameH > 0 && h > 0 ? fy * h / s.FrameH : fy;
  return {static_cast<std::int32_t>(s.Desktop.Left + x), static_cast<std::int32_t>(s.Desktop.Top + y)};
}

// The frame's pixel that shows a desktop point; false for a point off the
// monitor or a stream of no size.
inline bool DesktopToFrame(const TStreamPlace& s, TPoint p, TPoint& frame) {
  if (!s.Desktop.Contains(p) || s.FrameW <= 0 || s.FrameH <= 0) return false;
  const std::int64_t fx = std::int64_t{p.X - s.Desktop.Left} * s.FrameW / s.Desktop.Width();
  const std::int64_t fy = std::int64_t{p.Y - s.Desktop.Top} * s.FrameH / s.Desktop.Height();
  if (fx >= s.FrameW || fy >= s.FrameH) return false;
  frame = {static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy)};
  return true;
}

}  // namespace ruler
