// The ruler's face: numbers and colour codes in the pixel font, the layout
// of the four faces and the close mark. Pure drawing into a TBitmap, no window.
#pragma once

#include <cstdint>

#include "core/ruler_state.h"
#include "face/bitmap.h"

namespace ruler {

// Draws Number in decimal with its top-left corner at (X, Y); returns the x
// just after the last glyph (X + 5 per character, a minus sign counting as one).
std::int32_t PrintNum(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::int32_t Number);

// Draws Color as RRGGBB (all digits when it has bits above the low 24);
// returns the x after the last glyph.
std::int32_t PrintHex(TBitmap& bmp, std::int32_t X, std::int32_t Y, TColor Color);

// The close mark's anchor point; the disc covers X-6..X+4 and Y-6..Y+4.
TPoint GetClosePos(const TRulerState& s, const TBitmap& bmp);

// Everything a face is drawn from.
struct FaceInput {
  TSize window;     // the form's width and height
  TPoint cursor;    // cursor position on the screen
  TColor sampled;   // colour of the screen pixel under the cursor
};

// Sizes the bitmap to the window and draws the whole face: background, close
// mark, length, swatch, colour code, cursor position, then the scale.
void PaintFace(TBitmap& bmp, const TRulerState& s, const FaceInput& in);

}  // namespace ruler
