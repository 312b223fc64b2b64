#include "face/face.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "face/glyphs.h"
#include "face/graduation.h"

namespace ruler {
namespace {

// Decimal text of n; no allocation, the minus sign included.
struct DecimalText {
  char buf[24];
  int len;
  explicit DecimalText(std::int64_t n) {
    len = static_cast<int>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf);
  }
};

int Digits(std::int64_t n) { return DecimalText(n).len; }

// A picture of the font, each pixel a scale x scale square, in black.
void Stamp(TBitmap& bmp, int x, int y, const Glyph& g, int scale) {
  if (scale == 1) bmp.Draw(x, y, g);
  else bmp.DrawScaled(x, y, g, scale, 0x000000);
}

}  // namespace

std::int32_t PrintNum(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::int32_t Number, int scale) {
  DecimalText t(Number);
  for (int i = 0; i < t.len; ++i) {
    char c = t.buf[i];
    Stamp(bmp, X, Y, c == '-' ? MinusGlyph : NumberList[c - '0'], scale);
    X += NumberList.Width * scale;
  }
  return X;
}

std::int32_t PrintHex(TBitmap& bmp, std::int32_t X, std::int32_t Y, TColor Color, int scale) {
  char s[16];
  int len = std::snprintf(s, sizeof s, "%06X", static_cast<std::uint32_t>(Color));
  // BBGGRR to RRGGBB: swap the 1st with the 5th and the 2nd with the 6th character.
  std::swap(s[0], s[4]);
  std::swap(s[1], s[5]);
  for (int i = 0; i < len; ++i) {
    char c = s[i];
    int index = c <= '9' ? c - '0' : c - 'A' + 10;
    Stamp(bmp, X, Y, NumberList[index], scale);
    X += NumberList.Width * scale;
  }
  return X;
}

std::int32_t PrintText(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::string_view text, int scale) {
  for (char c : text) {
    const Glyph* g = FaceGlyph(c);
    if (g) Stamp(bmp, X, Y, *g, scale);
    X += (g ? g->width : NumberList.Width) * scale;
  }
  return X;
}

int TextWidth(std::string_view text, int scale) {
  int w = 0;
  for (char c : text) {
    const Glyph* g = FaceGlyph(c);
    w += (g ? g->width : NumberList.Width) * scale;
  }
  return w;
}

TPoint GetClosePos(const TRulerState& s, const TBitmap& bmp, int scale) {
  const int W = bmp.Width(), H = bmp.Height(), d = 10 * scale;
  if (!s.Orient) return {W - d, H - d};
  if (s.Horizon) return {W - d, d};
  return {d, H - d};
}

std::string LengthSuffix(const TMeasure& m) {
  std::string suffix;
  if (m.Unit != TUnit::Pixels || m.Scale != 1 || m.PointsPerPixel != 1) suffix = UnitSuffix(m.Unit);
  if (m.Source == TDensitySource::Guessed) suffix += '?';
  return suffix;
}

namespace {

// Where the readouts go: the cursor's position from (CoX, CoY), the swatch at
// (SwX, SwY) with its colour code after it; `readouts` holds all three.
struct FaceLayout {
  int CoX, CoY, SwX, SwY;
  TRect readouts;
};

FaceLayout LayOut(const TRulerState& s, const FaceInput& in, int W, int H) {
  const TMeasure& m = in.measure;
  const int S = m.Scale;
  const int kGlyphW = NumberList.Width * S, kGlyphH = NumberList.Height * S;
  const TPoint P = in.cursor;
  FaceLayout l;
  if (s.Horizon) {
    l.CoY = s.Orient ? 4 * S : H - kGlyphH - 4 * S;
    l.CoX = 4 * S + TextWidth(m.Text(W), S) + 4 * kGlyphW;  // the suffix lies in the gap
    l.SwX = l.CoX;
    l.SwY = s.Orient ? l.CoY + 4 * kGlyphH : l.CoY - 4 * kGlyphH;
  } else if (s.Orient) {
    l.CoX = 4 * S;
    l.CoY = 4 * kGlyphH + 4 * S;
    l.SwX = 4 * S;
    l.SwY = 8 * kGlyphH + 4 * S;
  } else {
    l.CoX = W - kGlyphW * (Digits(P.X) + Digits(P.Y) + 1) - 4 * S;
    l.CoY = 4 * kGlyphH + 4 * S;
    l.SwX = W - 8 * kGlyphW - 4 * S;
    l.SwY = 8 * kGlyphH + 4 * S;
  }
  const int hexDigits = (static_cast<std::uint32_t>(in.sampled) >> 24) ? 8 : 6;
  const TRect position{l.CoX, l.CoY, l.CoX + kGlyphW * (Digits(P.X) + Digits(P.Y) + 1), l.CoY + kGlyphH};
  const TRect swatch{l.SwX - S, l.SwY - S, l.SwX + 7 * S, l.SwY + 7 * S};
  const TRect code{l.SwX + 10 * S, l.SwY, l.SwX + 10 * S + kGlyphW * hexDigits, l.SwY + kGlyphH};
  l.readouts = position.Union(swatch).Union(code);
  return l;
}

// Everything on the face, in the order it has always been drawn, each
// operation kept to the bitmap's clip.
void DrawFace(TBitmap& bmp, const TRulerState& s, const FaceInput& in, const SystemColors& sys,
              const FaceLayout& l) {
  const TMeasure& m = in.measure;
  const int S = m.Scale;
  // The layout follows the pictures' sizes, times the scale.
  const int kGlyphW = NumberList.Width * S, kGlyphH = NumberList.Height * S;
  const int kTile = (s.Horizon ? HorizonList.Height : VerticalList.Width) * S;
  const int W = bmp.Width(), H = bmp.Height();

  // The background inside a grey frame, the frame as thick as a scaled pixel;
  // each pixel written once.
  const std::uint32_t grey = ToPixel(clGray);
  bmp.Fill(0, 0, W, S, grey);
  bmp.Fill(0, H - S, W, H, grey);
  bmp.Fill(0, S, S, H - S, grey);
  bmp.Fill(W - S, S, W, H - S, grey);
  bmp.Fill(S, S, W - S, H - S, ToPixel(ResolveColor(s.BgColor, sys)));
  if (in.frozen) {
    // Under everything else, as the grey frame is.
    const std::uint32_t blue = ToPixel(kFrozenMarkColor);
    const int t = std::min({kFrozenMarkWidth * S, W / 2, H / 2});
    bmp.Fill(0, 0, W, t, blue);
    bmp.Fill(0, H - t, W, H, blue);
    bmp.Fill(0, t, t, H - t, blue);
    bmp.Fill(W - t, t, W, H - t, blue);
  }

  const TPoint close = GetClosePos(s, bmp, S);
  bmp.SetBrushColor(clRed);
  bmp.SetPenColor(clMaroon);
  const int reach = kCloseMarkReach * S;
  bmp.Ellipse(close.X - reach, close.Y - reach, close.X + reach - S, close.Y + reach - S, S);

  const TPoint P = in.cursor;
  const std::string suffix = LengthSuffix(m);
  if (s.Horizon) {
    const int end = PrintText(bmp, 4 * S, l.CoY, m.Text(W), S);
    PrintText(bmp, end, l.CoY, suffix, S);  // in the gap before the cursor's position
  } else if (s.Orient) {
    PrintText(bmp, 4 * S, 4 * S, m.Text(s.RulerLength), S);
    PrintText(bmp, 4 * S, 4 * S + kGlyphH + 3 * S, suffix, S);  // on a line of its own below
  } else {
    const std::string length = m.Text(s.RulerLength);
    PrintText(bmp, W - TextWidth(length, S) - 4 * S, 4 * S, length, S);
    PrintText(bmp, W - TextWidth(suffix, S) - 4 * S, 4 * S + kGlyphH + 3 * S, suffix, S);
  }

  // The swatch: the colour inside a black frame.
  bmp.Fill(l.SwX - S, l.SwY - S, l.SwX + 7 * S, l.SwY + 7 * S, 0x000000);
  bmp.Fill(l.SwX, l.SwY, l.SwX + 6 * S, l.SwY + 6 * S, ToPixel(ResolveColor(in.sampled, sys)));
  PrintHex(bmp, l.SwX + 10 * S, l.SwY, in.sampled, S);

  int x = PrintNum(bmp, l.CoX, l.CoY, P.X, S);
  Stamp(bmp, x, l.CoY, NumberList[kSeparatorGlyph], S);
  PrintNum(bmp, x + kGlyphW, l.CoY, P.Y, S);

  // The scale: numbers, then ticks, each tick ending on the pixel edge of its value.
  const int along = s.Horizon ? W : H;
  const Graduation g = Graduate(along, m);
  for (std::int64_t i = 0;; i += g.numberEvery) {
    const std::int32_t e = g.Edge(i);
    if (e > along) break;
    const std::int64_t n = i / g.numberEvery * g.numberStep;
    const int digits = Digits(n);
    if (s.Horizon) {
      const int numberY = s.Orient ? H - kTile - kGlyphH - 2 * S : kTile + 2 * S;
      PrintNum(bmp, e - S * ((NumberList.Width * digits) / 2), numberY, static_cast<std::int32_t>(n), S);
    } else {
      const int numberX = s.Orient ? W - kTile - kGlyphW * digits - 2 * S : kTile + 2 * S;
      PrintNum(bmp, numberX, e - S * (NumberList.Height / 2), static_cast<std::int32_t>(n), S);
    }
  }
  const int step = g.levels[g.levelCount - 1].every;
  // Along the ruler, the part of the clip: ticks before it are passed over.
  const int clipFrom = s.Horizon ? bmp.Clip().Left : bmp.Clip().Top;
  const int clipTo = std::min(along, s.Horizon ? bmp.Clip().Right : bmp.Clip().Bottom);
  for (std::int64_t i = step;; i += step) {
    const std::int32_t e = g.Edge(i);
    if (e - g.tickWidth >= clipTo) break;
    if (e <= clipFrom) continue;
    const int len = g.LengthAt(i) * S;
    if (s.Horizon) {
      if (s.Orient) bmp.Fill(e - g.tickWidth, H - len, e, H, 0x000000);
      else bmp.Fill(e - g.tickWidth, 0, e, len, 0x000000);
    } else {
      if (s.Orient) bmp.Fill(W - len, e - g.tickWidth, W, e, 0x000000);
      else bmp.Fill(0, e - g.tickWidth, len, e, 0x000000);
    }
  }
}

// The whole face; returns where its readouts went.
TRect PaintWhole(TBitmap& bmp, const TRulerState& s, const FaceInput& in, const SystemColors& sys) {
  bmp.SetSize(in.window.Width, in.window.Height);
  bmp.NoClip();
  const FaceLayout l = LayOut(s, in, bmp.Width(), bmp.Height());
  DrawFace(bmp, s, in, sys, l);
  bmp.MarkChanged({0, 0, bmp.Width(), bmp.Height()});
  return l.readouts;
}

}  // namespace

void PaintFace(TBitmap& bmp, const TRulerState& s, const FaceInput& in, const SystemColors& sys) {
  PaintWhole(bmp, s, in, sys);
}

void FacePainter::Paint(TBitmap& bmp, const TRulerState& s, const FaceInput& in, const SystemColors& sys) {
  const Drawn now{in.window, s.RulerLength, s.Horizon, s.Orient, ResolveColor(s.BgColor, sys), in.measure, in.frozen};
  if (!drawn_ || !(*drawn_ == now) || bmp.Width() != in.window.Width || bmp.Height() != in.window.Height) {
    readouts_ = PaintWhole(bmp, s, in, sys);
    drawn_ = now;
    return;
  }
  // The same face but for its readouts: they are drawn again over what the
  // last ones covered, and nothing else is touched.
  const FaceLayout l = LayOut(s, in, bmp.Width(), bmp.Height());
  const TRect area = readouts_.Union(l.readouts);
  bmp.SetClip(area);
  DrawFace(bmp, s, in, sys, l);
  bmp.NoClip();
  bmp.MarkChanged(area);
  readouts_ = l.readouts;
}

}  // namespace ruler
