// The ruler's face: numbers and colour codes in the pixel font, the layout
// of the four faces and the close mark. Pure drawing into a TBitmap, no window.
#pragma once

#include <cstdint>

#include "core/color.h"
#include "core/ruler_state.h"
#include "face/bitmap.h"

namespace ruler {

// Draws Number in decimal with its top-left corner at (X, Y); returns the x
// just after the last glyph (X + 5 per character, a minus sign counting as one).
std::int32_t PrintNum(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::int32_t Number);

// Draws Color as RRGGBB (all digits when it has bits above the low 24);
// returns the x after the last glyph.
std::int32_t PrintHex(TBitmap& bmp, std::int32_t X, std::int32_t Y, TColor Color);

// The close mark's anchor point (CX, CY). The mark is drawn in, and answers
// clicks on, the square from CX - kCloseMarkReach to CX + kCloseMarkReach - 1
// (the disc itself, drawn in that box, ends a pixel short of its last column and row).
TPoint GetClosePos(const TRulerState& s, const TBitmap& bmp);
constexpr int kCloseMarkReach = 6;
// Whether the client point (x, y) is on the close mark anchored at `close`.
constexpr bool OnCloseMark(TPoint close, int x, int y) {
  return x >= close.X - kCloseMarkReach && x < close.X + kCloseMarkReach && y >= close.Y - kCloseMarkReach &&
         y < close.Y + kCloseMarkReach;
}

// Everything a face is drawn from.
struct FaceInput {
  TSize window;     // the form's width and height
  TPoint cursor;    // cursor position on the screen
  TColor sampled;   // colour of the screen pixel under the cursor
};

// Sizes the bitmap to the window and draws the whole face: background, close
// mark, length, swatch, colour code, cursor position, then the scale. The
// face's and the swatch's colours are looked up in `sys` when they name a
// system colour; the bitmap is handed plain colours only.
void PaintFace(TBitmap& bmp, const TRulerState& s, const FaceInput& in,
               const SystemColors& sys = SystemColors::Classic());

}  // namespace ruler
