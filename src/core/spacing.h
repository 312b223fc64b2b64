// Spacing: the gaps between the edges around a point, found along its row
// and its column. From the point each way, the walk goes on while the pixels
// stay within a tolerance of the point's own colour (every pixel is compared
// with the point's pixel, not with its neighbour, so gradients and shadows
// end a run where they have drifted too far); the first pixel beyond it, or
// the end of what was read (the monitor's edge), ends it. Plain arithmetic on
// pixels already read.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry.h"
#include "core/screen_patch.h"

namespace ruler {

constexpr int kDefaultTolerance = 30;
constexpr int kToleranceStep = 5;
constexpr int kMaxTolerance = 765;  // three channels of 255: every colour is within it

struct SpacingRule {
  int Tolerance = kDefaultTolerance;
  // Each channel on its own within the tolerance, rather than their sum.
  bool PerChannel = false;
  friend bool operator==(const SpacingRule&, const SpacingRule&) = default;
};

// How far apart two 0x00RRGGBB colours are: the sum of the three channels'
// differences (0 to 765), or per channel the largest of them (0 to 255).
// Never wraps.
int ColourDistance(std::uint32_t a, std::uint32_t b, bool perChannel);

// The run of pixels round `at` in `line` (`count` pixels, one row or one
// column) within the tolerance of line[at]: [First, Last], both included. A
// patch marker (a point no monitor shows, or an unread screen) ends a run;
// the run is empty (First > Last) when line[at] is itself a marker.
struct PixelRun {
  int First = 0;
  int Last = -1;
  int Length() const { return Last - First + 1; }
};
PixelRun WalkRun(const std::uint32_t* line, int count, int at, const SpacingRule& rule);

// The gaps round point P from its row and its column as read: the box from
// the left to the right end and from the top to the bottom end, in screen
// points, both ends included (Right and Bottom exclusive in the TRect). Empty
// (zero width) when P's own pixel could not be read.
TRect MeasureSpacing(const ScreenPatch& row, const ScreenPatch& column, TPoint P, const SpacingRule& rule);

}  // namespace ruler
