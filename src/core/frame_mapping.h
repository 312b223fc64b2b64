// A monitor's stream of frames (the screen-sharing portal's) against its
// place on the desktop: frames may have more pixels than the monitor has
// desktop points (a scaled monitor), and both ways are scaled by the ratio of
// the sizes, rounding toward the monitor's top-left corner. Plain arithmetic.
#pragma once

#include <cstddef>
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

// Where the pointer is among several monitors' streams, from the cursor each
// stream's buffers report: on the stream that last said it is on its monitor,
// at the frame point it said. The stream the pointer left may go on saying it
// is there until its next buffer: the newest word counts, and only the stream
// that has the pointer can say it is gone.
class TStreamCursor {
 public:
  // What a buffer of `stream` said; true when that changes where the pointer is.
  bool Report(std::size_t stream, bool here, TPoint at) {
    if (!here) {
      if (!known_ || stream_ != stream) return false;
      known_ = false;
      return true;
    }
    const bool same = known_ && stream_ == stream && at_ == at;
    known_ = true;
    stream_ = stream;
    at_ = at;
    return !same;
  }
  void Forget() { known_ = false; }
  // The stream and its frame's point; false when no stream has the pointer.
  bool Where(std::size_t& stream, TPoint& at) const {
    if (!known_) return false;
    stream = stream_;
    at = at_;
    return true;
  }

 private:
  bool known_ = false;
  std::size_t stream_ = 0;
  TPoint at_;
};

}  // namespace ruler
