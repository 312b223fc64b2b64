// The ruler's face: numbers and colour codes in the pixel font, the layout
// of the four faces and the close mark, at the face's whole-number scale and
// in the unit the ruler counts. Pure drawing into a TBitmap, no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/color.h"
#include "core/ruler_state.h"
#include "core/units.h"
#include "face/bitmap.h"

namespace ruler {

// Draws Number in decimal with its top-left corner at (X, Y), each pixel of
// the font a `scale` x `scale` square; returns the x just after the last glyph
// (X + 5 * scale per character, a minus sign counting as one).
std::int32_t PrintNum(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::int32_t Number, int scale = 1);

// Draws Color as RRGGBB (all digits when it has bits above the low 24);
// returns the x after the last glyph.
std::int32_t PrintHex(TBitmap& bmp, std::int32_t X, std::int32_t Y, TColor Color, int scale = 1);

// Draws text in the face's font (FaceGlyph: digits, A-F, '-', '.', the units'
// letters, '?'); a character it lacks takes a blank cell. Returns the x after it.
std::int32_t PrintText(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::string_view text, int scale = 1);
int TextWidth(std::string_view text, int scale = 1);

// The close mark's anchor point (CX, CY). The mark is drawn in, and answers
// clicks on, the square from CX - kCloseMarkReach to CX + kCloseMarkReach - 1
// (the disc itself, drawn in that box, ends a pixel short of its last column
// and row), all of it times the face's scale.
TPoint GetClosePos(const TRulerState& s, const TBitmap& bmp, int scale = 1);
constexpr int kCloseMarkReach = 6;
// Whether the client point (x, y) is on the close mark anchored at `close`.
constexpr bool OnCloseMark(TPoint close, int x, int y, int scale = 1) {
  const int reach = kCloseMarkReach * scale;
  return x >= close.X - reach && x < close.X + reach && y >= close.Y - reach && y < close.Y + reach;
}

// The frame of a face measuring a frozen screen: this colour, this many
// (scaled) pixels thick, in place of the grey one.
constexpr TColor kFrozenMarkColor = Rgb(0x00, 0x00, 0xFF);
constexpr int kFrozenMarkWidth = 2;

// Everything a face is drawn from.
struct FaceInput {
  TSize window;     // the form's width and height
  TPoint cursor;    // cursor position on the screen
  TColor sampled;   // colour of the screen pixel under the cursor
  // The unit the length and the scale count in, and the face's scale: by
  // default pixels at scale 1, the face as it always was.
  TMeasure measure{};
  // The screen is frozen (the measure mode): the frame says so, blue and
  // twice as thick. Off, the face is as it always was.
  bool frozen = false;
};

// What follows the length on the face: the unit's name, except for pixels
// where they are the screen's own at scale 1 (the face as it always was);
// a '?' after it when the length unit's density is only guessed.
std::string LengthSuffix(const TMeasure& m);

// Sizes the bitmap to the window and draws the whole face: background, close
// mark, length, swatch, colour code, cursor position, then the scale. The
// face's and the swatch's colours are looked up in `sys` when they name a
// system colour; the bitmap is handed plain colours only.
void PaintFace(TBitmap& bmp, const TRulerState& s, const FaceInput& in,
               const SystemColors& sys = SystemColors::Classic());

// A face drawn frame after frame into one bitmap. While the pointer moves
// only the readouts change (its position, the swatch, the colour code): then
// only the part of the face they cover, now or last time, is drawn again,
// and the rest of the picture stays as the last frame left it. Anything else
// that changes (the size, the ruler's state, the unit, the scale, the frozen
// mark) draws the face whole. Either way the bitmap ends as PaintFace would
// leave it, and marks what it drew as changed. The bitmap must hold the
// face this painter drew last and nothing else.
class FacePainter {
 public:
  void Paint(TBitmap& bmp, const TRulerState& s, const FaceInput& in,
             const SystemColors& sys = SystemColors::Classic());
  // The next Paint draws the face whole.
  void Forget() { drawn_.reset(); }

 private:
  // What the face, the readouts aside, is drawn from.
  struct Drawn {
    TSize window;
    std::int32_t length;
    bool horizon, orient;
    TColor background;
    TMeasure measure;
    bool frozen;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  std::optional<Drawn> drawn_;
  TRect readouts_;
};

}  // namespace ruler
