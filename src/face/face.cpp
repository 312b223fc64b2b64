#include "face/face.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "face/glyphs.h"

namespace ruler {
namespace {

// Decimal text of n; no allocation, the minus sign included.
struct DecimalText {
  char buf[12];
  int len;
  explicit DecimalText(std::int32_t n) {
    len = static_cast<int>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf);
  }
};

int Digits(std::int32_t n) { return DecimalText(n).len; }

}  // namespace

std::int32_t PrintNum(TBitmap& bmp, std::int32_t X, std::int32_t Y, std::int32_t Number) {
  DecimalText t(Number);
  for (int i = 0; i < t.len; ++i) {
    char c = t.buf[i];
    bmp.Draw(X, Y, c == '-' ? MinusGlyph : NumberList[c - '0']);
    X += NumberList.Width;
  }
  return X;
}

std::int32_t PrintHex(TBitmap& bmp, std::int32_t X, std::int32_t Y, TColor Color) {
  char s[16];
  int len = std::snprintf(s, sizeof s, "%06X", static_cast<std::uint32_t>(Color));
  // BBGGRR to RRGGBB: swap the 1st with the 5th and the 2nd with the 6th character.
  std::swap(s[0], s[4]);
  std::swap(s[1], s[5]);
  for (int i = 0; i < len; ++i) {
    char c = s[i];
    int index = c <= '9' ? c - '0' : c - 'A' + 10;
    bmp.Draw(X, Y, NumberList[index]);
    X += NumberList.Width;
  }
  return X;
}

TPoint GetClosePos(const TRulerState& s, const TBitmap& bmp) {
  const int W = bmp.Width(), H = bmp.Height();
  if (!s.Orient) return {W - 10, H - 10};
  if (s.Horizon) return {W - 10, 10};
  return {10, H - 10};
}

void PaintFace(TBitmap& bmp, const TRulerState& s, const FaceInput& in, const SystemColors& sys) {
  // The layout follows the pictures' sizes.
  const int kGlyphW = NumberList.Width, kGlyphH = NumberList.Height;
  const int kTile = s.Horizon ? HorizonList.Height : VerticalList.Width;
  bmp.SetSize(in.window.Width, in.window.Height);
  const int W = bmp.Width(), H = bmp.Height();

  bmp.SetBrushColor(ResolveColor(s.BgColor, sys));
  bmp.SetPenColor(clGray);
  bmp.Rectangle(0, 0, W, H);

  const TPoint close = GetClosePos(s, bmp);
  bmp.SetBrushColor(clRed);
  bmp.SetPenColor(clMaroon);
  bmp.Ellipse(close.X - kCloseMarkReach, close.Y - kCloseMarkReach, close.X + kCloseMarkReach - 1,
              close.Y + kCloseMarkReach - 1);

  const TPoint P = in.cursor;
  int CoX, CoY, SwX, SwY;
  if (s.Horizon) {
    CoY = s.Orient ? 4 : H - kGlyphH - 4;
    CoX = PrintNum(bmp, 4, CoY, W) + 4 * kGlyphW;
    SwX = CoX;
    SwY = s.Orient ? CoY + 4 * kGlyphH : CoY - 4 * kGlyphH;
  } else if (s.Orient) {
    PrintNum(bmp, 4, 4, s.RulerLength);
    CoX = 4;
    CoY = 4 * kGlyphH + 4;
    SwX = 4;
    SwY = 8 * kGlyphH + 4;
  } else {
    PrintNum(bmp, W - kGlyphW * Digits(s.RulerLength) - 4, 4, s.RulerLength);
    CoX = W - kGlyphW * (Digits(P.X) + Digits(P.Y) + 1) - 4;
    CoY = 4 * kGlyphH + 4;
    SwX = W - 8 * kGlyphW - 4;
    SwY = 8 * kGlyphH + 4;
  }

  bmp.SetBrushColor(ResolveColor(in.sampled, sys));
  bmp.SetPenColor(clBlack);
  bmp.Rectangle(SwX - 1, SwY - 1, SwX + 7, SwY + 7);
  PrintHex(bmp, SwX + 10, SwY, in.sampled);

  int x = PrintNum(bmp, CoX, CoY, P.X);
  bmp.Draw(x, CoY, NumberList[kSeparatorGlyph]);
  PrintNum(bmp, x + kGlyphW, CoY, P.Y);

  if (s.Horizon) {
    const int numberY = s.Orient ? H - kTile - kGlyphH - 2 : kTile + 2;
    const int tileY = s.Orient ? H - kTile : 0;
    const Glyph& tile = HorizonList[s.Orient ? 0 : 1];
    for (int i = 0, K = W / 20; i <= K; ++i) {
      const int n = 20 * i;
      PrintNum(bmp, n - (kGlyphW * Digits(n)) / 2, numberY, n);
      bmp.Draw(n, tileY, tile);
    }
  } else {
    const int tileX = s.Orient ? W - kTile : 0;
    const Glyph& tile = VerticalList[s.Orient ? 0 : 1];
    for (int i = 0, K = H / 20; i <= K; ++i) {
      const int n = 20 * i;
      const int numberX = s.Orient ? W - kTile - kGlyphW * Digits(n) - 2 : kTile + 2;
      PrintNum(bmp, numberX, n - kGlyphH / 2, n);
      bmp.Draw(tileX, n, tile);
    }
  }
}

}  // namespace ruler
