#include "ui/measure_mode.h"

#include <algorithm>
#include <cstdint>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstddef>

namespace ruler {

namespace {

bool Whole(const ScreenPatch& s) {
  return !s.Area.Empty() && s.Pixels.size() == static_cast<std::size_t>(s.Area.Width()) * s.Area.Height();
}

}  // namespace

bool MeasureMode::Start(std::string& why) {
  if (on_) return true;
  shots_.clear();
  if (!platform_.FreezeScreen(shots_, why)) {
    shots_.clear();
    return false;
  }
  // A shot that does not hold its whole area reads as unread rather than
  // past its end. The shots stay where they are: the back end may show them
  // from there.
  for (ScreenPatch& s : shots_)
    if (!Whole(s)) s.Pixels.assign(s.Area.Empty() ? 0 : static_cast<std::size_t>(s.Area.Width()) * s.Area.Height(),
                                   kPatchUnread);
  on_ = true;
  return true;
}

void MeasureMode::End() {
  if (!on_) return;
  on_ = false;
  platform_.UnfreezeScreen();
  shots_.clear();
  shots_.shrink_to_fit();  // a picture of every monitor is not kept a moment longer
#if defined(__GLIBC__)
  // NOTE: glibc maps a block this large on its own only the first time; a
  // second freeze takes it from the heap (the first raised the size it maps
  // at), and a freed block at the heap's top stays there: given back now.
  malloc_trim(0);
#endif
}

bool MeasureMode::Outdated() const {
  if (!on_) return false;
  const std::vector<TRect> now = platform_.MonitorBounds();
  if (now.size() != shots_.size()) return true;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!(now[i] == shots_[i].Area)) return true;
  return false;
}

TColor MeasureMode::GetPixel(TPoint p) {
  if (!on_) return platform_.GetPixel(p);
  for (const ScreenPatch& s : shots_)
    if (s.Area.Contains(p)) {
      const std::uint32_t v = s.At(p);
      return v <= 0xFFFFFF ? FromPixel(v) : kInvalidColor;
    }
  return kInvalidColor;
}

void MeasureMode::ReadScreen(ScreenPatch& patch) {
  if (!on_) {
    platform_.ReadScreen(patch);
    return;
  }
  const TRect& a = patch.Area;
  patch.Pixels.assign(static_cast<std::size_t>(a.Width()) * a.Height(), kPatchOffScreen);
  for (const ScreenPatch& s : shots_) {
    const TRect in = a.Clip(s.Area);
    if (in.Empty()) continue;
    for (int y = in.Top; y < in.Bottom; ++y) {
      const std::uint32_t* from =
          &s.Pixels[static_cast<std::size_t>(y - s.Area.Top) * s.Area.Width() + (in.Left - s.Area.Left)];
      std::copy(from, from + in.Width(),
                &patch.Pixels[static_cast<std::size_t>(y - a.Top) * a.Width() + (in.Left - a.Left)]);
    }
  }
}

}  // namespace ruler
