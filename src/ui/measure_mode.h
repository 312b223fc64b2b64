// The measure mode (F): the screen frozen as it was at the key, and measured
// on that picture. Every monitor is read once, with none of the ruler's own
// windows in the picture, and shown under the ruler in a window over each
// monitor (the back end's FreezeScreen). While it is on, every read the form
// and its tools make (the face's colour, the loupe, the spacing, Ctrl+C) is a
// read of the picture: nothing moves under the pointer, and nothing of ours
// is ever read, so the spacing sees through the ruler. The ruler itself still
// moves, turns and changes its length over it.
//
// As a ScreenSource it is the picture while on and the screen itself while
// off, so the tools read through it and never know which.
#pragma once

#include <string>
#include <vector>

#include "core/screen_patch.h"
#include "ui/platform.h"

namespace ruler {

class MeasureMode : public ScreenSource {
 public:
  explicit MeasureMode(Platform& platform) : platform_(platform) {}
  ~MeasureMode() override { End(); }
  MeasureMode(const MeasureMode&) = delete;
  MeasureMode& operator=(const MeasureMode&) = delete;

  bool On() const { return on_; }
  // Reads the screen once and shows it still; false, with the system's
  // reason in `why`, when the system gives no picture (the mode stays off).
  bool Start(std::string& why);
  // The live screen again; nothing when off.
  void End();
  // The monitors are no longer those the picture was taken of.
  bool Outdated() const;

  // --- ScreenSource: the picture while on, the screen itself while off. A
  // point no monitor showed reads as off the screen (kInvalidColor).
  TColor GetPixel(TPoint p) override;
  void ReadScreen(ScreenPatch& patch) override;

  // The picture, one shot a monitor (empty while off).
  const std::vector<ScreenPatch>& Shots() const { return shots_; }

 private:
  Platform& platform_;
  bool on_ = false;
  std::vector<ScreenPatch> shots_;
};

}  // namespace ruler
