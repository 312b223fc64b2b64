// What the ruler keeps on screen while it goes on measuring: guides (G,
// Shift+G) across a monitor at a row or a column, and pins (P) of what was
// measured (the spacing's lines and label, the box from the anchor to the
// pointer, or a cross at the pointer). Each line is a window of its own,
// dashed black and white as the spacing's lines are, and each label one more;
// they take no input and last for the run.
//
// None of them is ever read by the ruler's own reads of the screen: before a
// read, a line that crosses what is to be read is cut in two round it, and a
// label over it is taken away until the pointer leaves (KeepClear). The
// spacing treats them as the end of a walk, as it does the face.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/units.h"
#include "face/bitmap.h"
#include "ui/platform.h"

namespace ruler {

class MarksTool {
 public:
  static constexpr int kMaxGuides = 16;
  static constexpr int kMaxPins = 16;
  static constexpr int kLinesPerPin = 4;
  static constexpr int kGuideReach = 4;  // Ctrl+G takes a guide this close to the pointer (pixels)

  explicit MarksTool(Platform& platform) : platform_(platform) {}

  // A line of a mark: `r` on the screen, dashed along its length.
  struct Line {
    TRect r;
    bool across = true;  // runs left to right
  };

  // --- Guides
  // One across `monitor` at P's row (horizontal) or column, `scale` thick,
  // its distances counted as `measure` says; false when there are kMaxGuides.
  bool AddGuide(bool horizontal, TPoint P, const TRect& monitor, int scale, const TMeasure& measure);
  // The guide nearest P within kGuideReach pixels goes; false when none is that near.
  bool RemoveGuideNear(TPoint P);
  void RemoveGuides();
  int GuideCount() const { return static_cast<int>(guides_.size()); }

  // --- Pins
  // False when there are kMaxPins.
  bool AddPin(std::vector<Line> lines, std::string text, TPoint labelAt, int scale);
  void RemoveLastPin();
  void RemovePins();
  int PinCount() const { return static_cast<int>(pins_.size()); }
  // The text of the pin's label under P, the newest first.
  std::optional<std::string> LabelTextAt(TPoint P) const;

  // The labels' colour (the face's), and the unit the distances are in on
  // each monitor: both followed at once.
  void SetPanel(TColor panel);
  template <class MeasureOf>
  void Remeasure(MeasureOf&& measureOf) {
    for (Guide& g : guides_) g.measure = measureOf(g.monitor);
    Layout();
  }

  // Nothing of ours over `area` from now on, until the next call; true
  // when a window moved or went for it.
  bool KeepClear(const TRect& area);
  // Where the windows stand now (for the spacing to stop at).
  std::vector<TRect> ShownRects() const;
  bool Any() const { return !guides_.empty() || !pins_.empty(); }

 private:
  struct Guide {
    bool horizontal;
    int at;  // its row or column
    TRect monitor;
    int scale;
    TMeasure measure;
  };
  struct Pin {
    std::vector<Line> lines;
    std::string text;
    TPoint labelAt;
    int scale;
  };
  // What a window shows: a dashed line, or a label's text, at `r`.
  struct Slot {
    enum Kind { Hidden, LineAcross, LineDown, Label } kind = Hidden;
    TRect r;
    std::string text;
    int scale = 1;
    bool operator==(const Slot&) const = default;
  };
  void Layout();
  void Want(int window, const Slot& slot);
  // A line as it may show: cut round the area kept clear.
  void WantLine(int window, const Line& line, int scale);
  void WantLabel(int window, TPoint at, const std::string& text, int scale);
  TSize LabelSize(const std::string& text, int scale) const;

  Platform& platform_;
  std::vector<Guide> guides_;
  std::vector<Pin> pins_;
  TColor panel_ = 0;
  TRect clear_;
  bool changed_ = false;  // a window moved, went or came in the last layout
  Slot shown_[Platform::kGuideWindows + Platform::kPinWindows];
  std::vector<Slot> wanted_;
  TBitmap picture_;
};

}  // namespace ruler
