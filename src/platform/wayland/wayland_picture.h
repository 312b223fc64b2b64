// An output's captured buffer read as the picture the output shows: the
// pixel formats the compositors copy into shared memory, a picture stored
// upside down, and the output's transform the compositor left in it. No
// Wayland calls: the unit tests run it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/geometry.h"

namespace ruler {

// A buffer as the compositor filled it: its format (wl_shm's numbers), size
// in pixels and stride in bytes; rows stored bottom first (wlr-screencopy's
// y_invert); and the transform it carries (wl_output's numbers: 0 normal,
// 1-3 turned 90, 180, 270 degrees counter-clockwise, 4-7 the same after a
// mirror about the vertical axis), which the picture shown is the undoing of.
struct CapturedBuffer {
  const void* Data = nullptr;
  std::uint32_t Format = 0, Width = 0, Height = 0, Stride = 0;
  bool YInvert = false;
  std::uint32_t Transform = 0;
};

// Whether the ruler reads pixels of this format (wl_shm's numbers).
bool ReadableShmFormat(std::uint32_t format);

// The size of the picture shown: the buffer's, turned for a transform of 90
// or 270 degrees.
TSize ShownSize(const CapturedBuffer& b);

// `out`, w x h pixels of 0x00RRGGBB, from `part` of the picture shown (in
// its pixels; all of it when null), each pixel the nearest where the sizes
// differ. Pixels of a format not read are kPatchUnread: false then.
bool ReadCapturedBuffer(const CapturedBuffer& b, const TRect* part, int w, int h, std::vector<std::uint32_t>& out);

}  // namespace ruler
