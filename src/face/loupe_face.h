// The loupe's picture: the screen around the cursor magnified, the cursor's
// pixel and the anchor outlined, and the panel of readouts. Pure drawing into
// a TBitmap from what was read off the screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/color_format.h"
#include "core/loupe.h"
#include "core/units.h"
#include "face/bitmap.h"

namespace ruler {

struct LoupeInput {
  const ScreenPatch* patch = nullptr;  // the screen around the cursor; points it lacks are off the screen
  TPoint cursor;
  int zoom = kDefaultZoom;
  int scale = 1;
  std::optional<TPoint> anchor;
  TColor panel = 0;    // the panel's colour (the ruler's face colour), a system colour allowed
  std::string status;  // the panel's last line for a moment ("COPIED ..."); empty: the zoom
  // The unit the distances are in, on the monitor shown; in pixels the panel
  // is as it always was, in another unit a line says what the unit is there.
  TMeasure measure{};
  // With the spacing on, what it found ("SPACING 132 x 48"): a line more.
  std::string spacing;
  // The colour line's format, and the colours copied (newest first): once
  // there are any, a line of swatches more.
  TColorFormat format = TColorFormat::Hex;
  std::vector<std::uint32_t> history;
};

// The panel's lines in this unit, with the spacing's or without, with the
// history's swatches or without.
int LoupeLineCount(const TMeasure& m, bool spacing = false, bool history = false);

// Sizes the bitmap to LoupeSize(scale, LoupeLineCount(measure)) and draws the whole loupe.
void PaintLoupe(TBitmap& bmp, const LoupeInput& in, const SystemColors& sys = SystemColors::Classic());

// The note: `text` on one line in the loupe's font, on the panel's colour,
// padded and framed as the loupe's panel is. Sizes the bitmap to fit.
void PaintNote(TBitmap& bmp, const std::string& text, TColor panel, int scale,
               const SystemColors& sys = SystemColors::Classic());
// The size PaintNote gives the bitmap.
TSize NoteSize(const std::string& text, int scale);
// Whether one line of `text` fits the loupe's panel (26 characters).
bool FitsLoupePanel(const std::string& text);

// The loupe's pixel patterns for points off the screen and for a screen that
// could not be read, at a point of the view (0x00RRGGBB).
std::uint32_t OffScreenPattern(int x, int y, int scale);
std::uint32_t UnreadPattern(int x, int y, int scale);

// Draws UTF-8 text in the loupe font at a scale; characters it lacks leave a
// gap. Returns the x after the last character.
int DrawLoupeText(TBitmap& bmp, int x, int y, const std::string& utf8, int scale, std::uint32_t rgb);

// The panel's lines, as drawn.
std::string PositionLine(TPoint cursor);
// What a unit is on the monitor shown: "1 LPX = 2 PX", "163.4 DPI FROM THE
// SYSTEM", "158.2 DPI CALIBRATED", "UNCALIBRATED: 96 DPI"; empty in pixels.
std::string UnitLine(const TMeasure& m);
// A 0x00RRGGBB word or a patch marker: "#RRGGBB R 1 G 2 B 3", or the
// colour in another format.
std::string ColourLine(std::uint32_t centre, TColorFormat format = TColorFormat::Hex);
// The history's swatches: where the i-th stands in a panel line at (x, y).
TRect SwatchRect(int i, int x, int y, int scale);
std::string ColourText(std::uint32_t rgb);     // "#RRGGBB"

}  // namespace ruler
