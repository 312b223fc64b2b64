#include "face/loupe_face.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/tr.h"

namespace ruler {

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kAnchorRed = 0xFF0000;
constexpr std::uint32_t kHintGrey = 0x505050;

bool Light(std::uint32_t rgb) {
  const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r * 299 + g * 587 + b * 114 >= 128 * 1000;
}

// A grid line drawn over a pixel's cell: the cell's colour a little towards
// black on a light pixel and towards white on a dark one, so that it shows on
// any colour without hiding it.
std::uint32_t GridShade(std::uint32_t rgb) {
  const bool light = Light(rgb);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned c = (rgb >> shift) & 0xFF;
    const unsigned v = light ? c * 3 / 4 : c + (255 - c) / 3;
    out |= v << shift;
  }
  return out;
}

// A frame `thick` wide just outside the rectangle [x1, x2) x [y1, y2),
// clipped to `clip`.
void Ring(TBitmap& bmp, int x1, int y1, int x2, int y2, int thick, std::uint32_t rgb, const TRect& clip) {
  auto fill = [&](int a1, int b1, int a2, int b2) {
    bmp.Fill(std::max(a1, clip.Left), std::max(b1, clip.Top), std::min(a2, clip.Right), std::min(b2, clip.Bottom),
             rgb);
  };
  fill(x1 - thick, y1 - thick, x2 + thick, y1);
  fill(x1 - thick, y2, x2 + thick, y2 + thick);
  fill(x1 - thick, y1, x1, y2);
  fill(x2, y1, x2 + thick, y2);
}

char32_t NextChar(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t v = c & (0x3F >> more);
  while (more-- > 0 && i < s.size()) v = (v << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return v;
}

}  // namespace

std::uint32_t OffScreenPattern(int x, int y, int scale) {
  return ((x + y) / (4 * scale)) % 2 ? 0x585858 : 0x787878;
}

std::uint32_t UnreadPattern(int x, int y, int scale) {
  // Stripes the other way, in red and black: not a colour any screen was read as.
  return ((x - y + 1024 * scale) / (4 * scale)) % 2 ? 0xB00000 : 0x000000;
}

int DrawLoupeText(TBitmap& bmp, int x, int y, const std::string& utf8, int scale, std::uint32_t rgb) {
  for (size_t i = 0; i < utf8.size();) {
    if (const Glyph* g = LoupeGlyph(NextChar(utf8, i))) bmp.DrawScaled(x, y, *g, scale, rgb);
    x += kLoupeAdvance * scale;
  }
  return x;
}

std::string ColourText(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

std::string PositionLine(TPoint cursor) {
  return "X " + std::to_string(cursor.X) + "  Y " + std::to_string(cursor.Y);
}

int LoupeLineCount(const TMeasure& m, bool spacing, bool history) {
  return kLoupeLines + (m.Unit == TUnit::Pixels ? 0 : 1) + (spacing ? 1 : 0) + (history ? 1 : 0);
}

TRect SwatchRect(int i, int x, int y, int scale) {
  // 12 x 7 with its frame, 3 apart: eight fill 117 of the panel's 160.
  const int left = x + i * 15 * scale;
  return {left, y, left + 12 * scale, y + kLoupeGlyphHeight * scale};
}

std::string UnitLine(const TMeasure& m) {
  switch (m.Unit) {
    case TUnit::Pixels:
      return {};
    case TUnit::LogicalPixels: {
      const double pixels = m.PointsPerUnit / m.PointsPerPixel;
      return "1 LPX = " + Decimal(pixels, std::fabs(pixels - std::round(pixels)) < 1e-6 ? 0 : 2) + " PX";
    }
    default:
      break;
  }
  switch (m.Source) {
    case TDensitySource::Calibrated:
      return Fill(Tr("%s DPI CALIBRATED"), {Decimal(m.PixelsPerInch, 1)});
    case TDensitySource::System:
      return Fill(Tr("%s DPI FROM THE SYSTEM"), {Decimal(m.PixelsPerInch, 1)});
    default:
      return Fill(Tr("UNCALIBRATED: %s DPI"), {Decimal(m.PixelsPerInch, 0)});
  }
}

std::string ColourLine(std::uint32_t centre, TColorFormat format) {
  if (centre == kPatchOffScreen) return Tr("OFF THE SCREEN");
  if (centre == kPatchUnread) return Tr("SCREEN NOT READABLE");
  if (format != TColorFormat::Hex) return FormatColour(centre, format);
  return ColourText(centre) + " R " + std::to_string((centre >> 16) & 0xFF) + " G " +
         std::to_string((centre >> 8) & 0xFF) + " B " + std::to_string(centre & 0xFF);
}

void PaintLoupe(TBitmap& bmp, const LoupeInput& in, const SystemColors& sys) {
  const int s = in.scale, z = in.zoom;
  const int lines = LoupeLineCount(in.measure, !in.spacing.empty(), !in.history.empty());
  const TSize size = LoupeSize(s, lines);
  bmp.SetSize(size.Width, size.Height);
  bmp.Fill(0, 0, size.Width, size.Height, kBlack);  // the frame and the line under the view

  // --- The view: the cursor's pixel in the middle cell, its neighbours around it.
  const int view = kLoupeView * s;
  const TRect area{s, s, s + view, s + view};
  const int c0 = LoupeCentreCell(z, s);
  const TRect span = LoupeSpan(z, s);
  const bool grid = z >= kGridFromZoom;
  for (int dy = span.Top; dy < span.Bottom; ++dy) {
    const int y1 = std::max(c0 + dy * z, 0), y2 = std::min(c0 + (dy + 1) * z, view);
    for (int dx = span.Left; dx < span.Right; ++dx) {
      const int x1 = std::max(c0 + dx * z, 0), x2 = std::min(c0 + (dx + 1) * z, view);
      const std::uint32_t v =
          in.patch ? in.patch->At({in.cursor.X + dx, in.cursor.Y + dy}) : kPatchUnread;
      if (v == kPatchOffScreen || v == kPatchUnread) {
        for (int y = y1; y < y2; ++y)
          for (int x = x1; x < x2; ++x)
            bmp.Put(area.Left + x, area.Top + y, v == kPatchOffScreen ? OffScreenPattern(x, y, s)
                                                                      : UnreadPattern(x, y, s));
        continue;
      }
      bmp.Fill(area.Left + x1, area.Top + y1, area.Left + x2, area.Top + y2, v);
      if (grid) {
        // The grid runs along each cell's right and bottom edges.
        const std::uint32_t g = GridShade(v);
        const int cellRight = c0 + (dx + 1) * z, cellBottom = c0 + (dy + 1) * z;
        if (cellRight <= view) bmp.Fill(area.Left + cellRight - 1, area.Top + y1, area.Left + cellRight, area.Top + y2, g);
        if (cellBottom <= view) bmp.Fill(area.Left + x1, area.Top + cellBottom - 1, area.Left + x2, area.Top + cellBottom, g);
      }
    }
  }
  auto cell = [&](TPoint d) {
    return TRect{area.Left + c0 + d.X * z, area.Top + c0 + d.Y * z, area.Left + c0 + (d.X + 1) * z,
                 area.Top + c0 + (d.Y + 1) * z};
  };
  // The anchor, when it lies in view: red inside white.
  if (in.anchor) {
    const TPoint d{in.anchor->X - in.cursor.X, in.anchor->Y - in.cursor.Y};
    if (span.Contains(d)) {
      const TRect c = cell(d);
      Ring(bmp, c.Left, c.Top, c.Right, c.Bottom, s, kAnchorRed, area);
      Ring(bmp, c.Left - s, c.Top - s, c.Right + s, c.Bottom + s, s, kWhite, area);
    }
  }
  // The cursor's pixel: black inside white round a light pixel, white inside black round a dark one.
  const std::uint32_t centre = in.patch ? in.patch->At(in.cursor) : kPatchUnread;
  {
    const bool light = centre > 0xFFFFFF || Light(centre);
    const TRect c = cell({0, 0});
    Ring(bmp, c.Left, c.Top, c.Right, c.Bottom, s, light ? kBlack : kWhite, area);
    Ring(bmp, c.Left - s, c.Top - s, c.Right + s, c.Bottom + s, s, light ? kWhite : kBlack, area);
  }

  // --- The panel.
  const int top = (kLoupeView + 2) * s;
  bmp.Fill(s, top, size.Width - s, size.Height - s, ToPixel(ResolveColor(in.panel, sys)));
  const int x = (1 + kLoupePad) * s;
  auto line = [&](int i, const std::string& text, std::uint32_t rgb = kBlack) {
    DrawLoupeText(bmp, x, top + (kLoupePad + i * kLoupeLinePitch) * s, text, s, rgb);
  };
  line(0, PositionLine(in.cursor));
  line(1, ColourLine(centre, in.format));
  const TMeasure& u = in.measure;
  if (in.anchor) {
    const Measure m = MeasureFrom(*in.anchor, in.cursor);
    line(2, "\u0394X " + u.Text(m.Dx) + "  \u0394Y " + u.Text(m.Dy));
    // What a box from the anchor to the pointer measures, both ends counted.
    line(3, u.Text(static_cast<double>(m.Width)) + " x " + u.Text(static_cast<double>(m.Height)) + " " +
                std::string(UnitSuffix(u.Unit)));
    std::string angle = OneDecimal(m.Angle);
    if (angle == "-180.0") angle = "180.0";  // the same direction, named one way
    const int places = u.Unit == TUnit::Centimetres || u.Unit == TUnit::Inches ? 2 : 1;
    line(4, "D " + Decimal(u.Units(m.Distance), places) + "  A " + angle + "\u00B0");
  } else {
    line(2, Tr("M: SET AN ANCHOR"), kHintGrey);
  }
  int next = 5;
  if (u.Unit != TUnit::Pixels) line(next++, UnitLine(u));
  if (!in.spacing.empty()) line(next++, in.spacing);
  if (!in.history.empty()) {
    const int y = top + (kLoupePad + next++ * kLoupeLinePitch) * s;
    for (size_t i = 0; i < in.history.size(); ++i) {
      const TRect r = SwatchRect(static_cast<int>(i), x, y, s);
      bmp.Fill(r.Left, r.Top, r.Right, r.Bottom, kBlack);
      bmp.Fill(r.Left + s, r.Top + s, r.Right - s, r.Bottom - s, in.history[i] & 0xFFFFFF);
    }
  }
  line(lines - 1, in.status.empty() ? Fill(Tr("ZOOM %sX"), {std::to_string(z)}) : in.status);
}

bool FitsLoupePanel(const std::string& text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) NextChar(text, i);
  return static_cast<int>(chars) * kLoupeAdvance - 1 <= kLoupeView - 2 * kLoupePad;
}

TSize NoteSize(const std::string& text, int scale) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) NextChar(text, i);
  // The last glyph's advance ends in a gap the padding already gives.
  return {(2 + 2 * kLoupePad + static_cast<int>(chars) * kLoupeAdvance - 1) * scale,
          (2 + 2 * kLoupePad + kLoupeLinePitch - 3) * scale};
}

void PaintNote(TBitmap& bmp, const std::string& text, TColor panel, int scale, const SystemColors& sys) {
  const int s = scale;
  const TSize size = NoteSize(text, scale);
  const int w = size.Width, h = size.Height;
  bmp.SetSize(w, h);
  bmp.Fill(0, 0, w, h, kBlack);  // the frame
  bmp.Fill(s, s, w - s, h - s, ToPixel(ResolveColor(panel, sys)));
  DrawLoupeText(bmp, (1 + kLoupePad) * s, (1 + kLoupePad) * s, text, s, kBlack);
}

}  // namespace ruler
