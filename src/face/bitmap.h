// An off-screen 32-bit image with the little drawing the face needs:
// a one-pixel pen, a solid brush, rectangles, ellipses and masked pictures.
// Every operation clips at the image's edges, negative coordinates included,
// and at a clip rectangle when one is set. The image also keeps the part of
// it that changed since its reader last took it.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "face/glyphs.h"

namespace ruler {

class TBitmap {
 public:

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Keeps the pixels that stay inside; new ones are white, as a fresh image is.
  void SetSize(int width, int height);

  // Plain colours as 0x00BBGGRR (a system colour is resolved before it gets here).
  void SetPenColor(TColor c) { pen_ = ToPixel(c & 0xFFFFFF); }
  void SetBrushColor(TColor c) { brush_ = ToPixel(c & 0xFFFFFF); }

  // Fills with the brush and outlines with the pen; x2 and y2 are exclusive.
  void Rectangle(int x1, int y1, int x2, int y2);
  // The ellipse inscribed in the same box, filled and outlined likewise; the
  // outline `rim` pixels thick (the pen as thick as a scaled pixel).
  void Ellipse(int x1, int y1, int x2, int y2, int rim = 1);
  // The picture's set pixels in black, its other pixels left alone.
  void Draw(int x, int y, const Glyph& g);
  // The same, each pixel a `scale` x `scale` square of the 0x00RRGGBB word `rgb`.
  void DrawScaled(int x, int y, const Glyph& g, int scale, std::uint32_t rgb);
  // A solid 0x00RRGGBB rectangle; x2 and y2 are exclusive.
  void Fill(int x1, int y1, int x2, int y2, std::uint32_t rgb);
  void Put(int x, int y, std::uint32_t rgb) {
    if (x >= clip_.Left && y >= clip_.Top && x < clip_.Right && y < clip_.Bottom)
      pixels_[static_cast<std::size_t>(y) * width_ + x] = rgb;
  }

  // From now on only the pixels inside `r` (and the image) are drawn;
  // NoClip() draws everywhere again.
  void SetClip(const TRect& r) { clip_ = r.Clip({0, 0, width_, height_}); }
  void NoClip() { clip_ = {0, 0, width_, height_}; }
  const TRect& Clip() const { return clip_; }

  // The part that may differ from the picture its reader took last (all of
  // it for a new image or a new size): whoever draws marks what it drew,
  // whoever shows the picture takes it.
  const TRect& Changed() const { return changed_; }
  void MarkChanged(const TRect& r) { changed_ = changed_.Union(r.Clip({0, 0, width_, height_})); }
  void Taken() { changed_ = {}; }

  // 0x00RRGGBB words, rows top to bottom, Width() words a row.
  const std::uint32_t* Pixels() const { return pixels_.data(); }
  std::uint32_t PixelAt(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  TColor ColorAt(int x, int y) const { return FromPixel(PixelAt(x, y)); }

 private:
  void FillSpan(int y, int x1, int x2, std::uint32_t v);  // x2 exclusive, clipped

  int width_ = 0;
  int height_ = 0;
  TRect clip_;     // inside the image always
  TRect changed_;  // likewise
  std::vector<std::uint32_t> pixels_;
  std::uint32_t pen_ = 0x000000;
  std::uint32_t brush_ = 0xFFFFFF;
};

// The smallest rectangle outside which two pictures of w x h 0x00RRGGBB words
// agree (rows top to bottom); none when they are the same. What a window that
// shows `shown` needs sent to show `next`.
std::optional<TRect> ChangedArea(const std::uint32_t* shown, const std::uint32_t* next, int w, int h);

// The same as a few rectangles: the columns that changed, in runs (runs less
// than `gap` columns apart joined), each run with the rows its changes span.
// The face's readouts lie far apart, and a window showing `shown` needs only
// these cells sent; the scale between them stays as it was. Left to right;
// none when the pictures are the same.
std::vector<TRect> ChangedCells(const std::uint32_t* shown, const std::uint32_t* next, int w, int h, int gap);
// The same, looking only inside `within` (the pictures known to agree elsewhere).
std::vector<TRect> ChangedCells(const std::uint32_t* shown, const std::uint32_t* next, int w, int h, int gap,
                                const TRect& within);

}  // namespace ruler
