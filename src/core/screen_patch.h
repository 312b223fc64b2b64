// A region of the screen read in one go, as the loupe shows it and the face
// samples it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry.h"

namespace ruler {

// Rows top to bottom, 0x00RRGGBB words (as the face's bitmap), or one of
// these markers.
constexpr std::uint32_t kPatchOffScreen = 0x01000000;  // no monitor shows this point
constexpr std::uint32_t kPatchUnread = 0x02000000;     // the screen could not be read
struct ScreenPatch {
  TRect Area;  // in screen points
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(TPoint p) const {
    if (!Area.Contains(p)) return kPatchOffScreen;
    return Pixels[static_cast<std::size_t>(p.Y - Area.Top) * Area.Width() + (p.X - Area.Left)];
  }
};

}  // namespace ruler
