// The spacing mode (E): the gaps between the edges round the pointer, found
// along its row and its column on the monitor under it at every tick of a
// moving pointer, shown as two dashed lines across them and a label beside
// the pointer ("132 x 48", both end pixels counted).
//
// The lines and the label never lie on the row or the column that is read:
// the horizontal line runs two scaled pixels below the pointer's row and
// leaves the pointer's column free, the vertical one two right of its column
// and leaves its row free, and the label sits diagonally from the pointer. A
// picture of the ruler's own that the row or the column would cross is taken
// away before the read; the ruler's face and the loupe end a walk (X11 cannot
// see what lies under a window).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/color.h"
#include "core/spacing.h"
#include "core/units.h"
#include "face/bitmap.h"
#include "ui/platform.h"

namespace ruler {

class SpacingTool {
 public:
  // Reads the screen through `screen`; shows its windows through `platform`.
  SpacingTool(Platform& platform, ScreenSource& screen) : platform_(platform), screen_(screen) {}

  bool On() const { return on_; }
  void SetOn(bool on);  // off: the lines and the label go
  SpacingRule rule;

  // Reads round P and shows what it found. `face` and `loupe` are the
  // ruler's windows that end a walk; the label also keeps away from the
  // loupe while it is open.
  struct Around {
    TRect face;
    TRect loupe;  // empty when closed
    TRect monitor;
    TMeasure measure;  // the unit, on the pointer's monitor, and the scale
    TColor panel = 0;  // the label's colour: the face's
    std::vector<TRect> marks;  // the guides' and pins' windows: they end a walk too
    // False when what is read has none of our windows in it (a frozen
    // screen): the walks then go through them, and nothing is hidden first.
    bool oursInReads = true;
  };
  void Look(TPoint P, const Around& around);
  // The same label again, saying `status` until `until` (ms), then the size.
  void Say(std::string status, std::int64_t until);
  // Takes its status away once its time is over; true when it did.
  bool Expire(std::int64_t now);
  bool Saying() const { return !status_.empty(); }

  // What was found: the box round the pointer (empty when nothing could be
  // read) and its size as the label says it ("132 x 48", "34.9 x 12.7 MM").
  const TRect& Box() const { return box_; }
  const std::string& Text() const { return text_; }
  // The lines as they stand now (across: running left to right), and where
  // the label stands (empty while it does not).
  std::vector<std::pair<TRect, bool>> Lines() const;
  TRect LabelRect() const { return shown_[static_cast<int>(Platform::Overlay::SpacingLabel)]; }

  // The screen's rows and columns read so far (two a look), for the tests.
  int Reads() const { return reads_; }

 private:
  void Show(Platform::Overlay which, const TRect& r, bool across, int scale);
  void HideAll();
  void ShowLabel();

  Platform& platform_;
  ScreenSource& screen_;
  bool on_ = false;
  TRect box_;
  std::string text_;
  std::string status_;
  std::int64_t statusUntil_ = 0;
  TPoint at_;
  Around around_;
  TRect shown_[Platform::kOverlayCount];  // where each window stands; empty when hidden
  ScreenPatch row_, column_;
  TBitmap picture_;
  int reads_ = 0;
};

}  // namespace ruler
