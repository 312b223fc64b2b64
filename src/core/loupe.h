// The loupe: a small window beside the cursor that shows the screen around it
// magnified, with a panel of readouts below. What it is (on or off, zoom,
// anchor), where it goes and what its numbers say. Plain data and arithmetic:
// the face draws it, the form runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/screen_patch.h"

namespace ruler {

// Zooms the + and - keys step through; any integer from the first to the
// last is a valid zoom (a hand-edited file may hold one between steps).
inline constexpr int kZoomSteps[] = {2, 3, 4, 6, 8, 12, 16, 24, 32};
constexpr int kMinZoom = 2;
constexpr int kMaxZoom = 32;
constexpr int kDefaultZoom = 8;
constexpr int kGridFromZoom = 6;  // a grid between pixels from this zoom up
int NextZoom(int zoom);            // the next step up, or kMaxZoom
int PreviousZoom(int zoom);        // the next step down, or kMinZoom
int ClampZoom(int zoom);

struct TLoupe {
  bool Visible = false;
  int Zoom = kDefaultZoom;
  std::optional<TPoint> Anchor;
};

// --- Size and place
// The loupe's parts at scale 1; everything is multiplied by the scale of the
// monitor it shows, as the face is by the ruler's.
constexpr int kLoupeView = 168;       // the magnified square's side
constexpr int kLoupeLines = 6;        // text lines in the panel, in pixels
constexpr int kLoupeLinePitch = 10;   // a 7-pixel glyph and 3 between lines
constexpr int kLoupePad = 4;          // around the panel's text
constexpr int LoupePanel(int lines) { return kLoupePad * 2 + lines * kLoupeLinePitch - 3; }

// The window's size at a scale with `lines` lines of text (one more in a unit
// other than pixels): a one-pixel frame round the view and the panel, and a
// line between them, all scaled.
TSize LoupeSize(int scale, int lines = kLoupeLines);

// Where the cursor's pixel's cell starts, from the view's top-left corner,
// along either axis: the middle of the view less half a zoom.
int LoupeCentreCell(int zoom, int scale);

// The screen pixels the view shows, relative to the cursor's: the view's
// centre cell is the cursor's pixel, and the cells at the view's edges may be
// cut. Always contains (0, 0).
TRect LoupeSpan(int zoom, int scale);

// How far the loupe keeps from the cursor: beyond the pixels it shows, so
// that it never shows (or covers) itself, plus room for the cursor's picture.
int LoupeClearance(int zoom, int scale);

// The loupe's top-left corner: below and right of the cursor, flipped to the
// other side of it where it would leave the monitor, and pushed back inside
// the monitor where neither side has room.
TPoint PlaceLoupe(TPoint cursor, TSize loupe, int clearance, const TRect& monitor);

// Where the note goes (a moment's line of text, shown while the loupe is
// closed): below the ruler, `gap` away, or above it where there is no room
// below, or beside it where there is room on neither; always inside the
// monitor when it fits.
TPoint PlaceNote(const TRect& ruler, TSize note, int gap, const TRect& monitor);

// Where a box (the help, an error) goes while the ruler stands: beside it,
// `gap` away and level with its top, right of it or else left of it; where
// neither side has room, below it or else above it, level with its left; where
// nothing has room, in the middle of the monitor. Always inside the monitor
// when it fits, so that it never covers the ruler where it need not.
TPoint PlaceBox(const TRect& ruler, TSize box, int gap, const TRect& monitor);

// The boxes' measures at scale 1 (an error, the F1 list): both back ends draw
// them so, at the face's scale.
namespace box {
constexpr int kTitleH = 24;
constexpr int kPad = 16;
constexpr int kIcon = 32;
constexpr int kButtonW = 88;
constexpr int kButtonH = 26;
constexpr int kMaxTextW = 520;
constexpr int kGap = 8;     // between the ruler and the box beside it
constexpr int kBorder = 1;  // the frame round the box, in pixels at every scale
}  // namespace box

// The room PlaceBox looks at, in its order: right of the ruler, left of it,
// below it, above it (each `gap` away, as wide or as tall as the monitor),
// then the whole monitor. None is negative.
std::vector<TSize> RoomsForBox(const TRect& ruler, int gap, const TRect& monitor);

// The sizes (in points) and the rooms a box's text is tried in, in order:
// beside the ruler (when `beside`), from 10 points down to 7, in each room
// RoomsForBox gives there that has space for a column of `minWidth`; then
// anywhere on the monitor, from 10 points down to 6. Each room is what is
// left for the text once the box's own `chrome` is taken off.
struct BoxTry {
  int Points = 10;
  TSize Room;
  friend bool operator==(const BoxTry&, const BoxTry&) = default;
};
std::vector<BoxTry> BoxTries(const TRect& ruler, bool beside, int gap, const TRect& monitor, TSize chrome,
                             int minWidth);

// A box's text laid out to fit: each line of `text` (lines end at '\n')
// wrapped at blanks to a column's width, or between characters where a word
// is wider, and the lines set in as few columns as fit `room`, side by side
// and `gap` apart; a line of the text is split between columns only when it
// is taller than a column. Columns are never wider than `maxWidth` nor
// narrower than a third of it; `width(s)` says how wide the string s is
// drawn. Fits says whether the result fits `room` (when nothing does, the one
// with the most columns is returned: the caller tries a smaller font).
struct BoxText {
  std::vector<std::vector<std::string>> Columns;
  int ColumnWidth = 0;  // the widest line's width: the columns stand this plus `gap` apart
  int LineCount = 0;    // of the tallest column
  TSize Size;           // in pixels, `lineHeight` to a line
  bool Fits = false;
};
BoxText LayOutText(const std::string& text, const std::function<int(const std::string&)>& width, int lineHeight,
                   int maxWidth, TSize room, int gap);
// Wraps `text` to lines no wider than `maxWidth` (see LayOutText).
std::vector<std::string> WrapText(const std::string& text, const std::function<int(const std::string&)>& width,
                                  int maxWidth);

// --- Readouts
struct Measure {
  std::int32_t Dx = 0, Dy = 0;  // cursor minus anchor
  std::int64_t Width = 0, Height = 0;  // the box from anchor to cursor in pixels, both ends counted
  double Distance = 0;
  double Angle = 0;  // degrees, anticlockwise from the right as on paper: (-180, 180]
};
Measure MeasureFrom(TPoint anchor, TPoint cursor);
// One decimal, rounded half away from zero, never "-0.0".
std::string OneDecimal(double v);

}  // namespace ruler
