// The face, pixel by pixel, against coordinates worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "face/face.h"
#include "face/glyphs.h"
#include "face/graduation.h"
#include "support/png.h"

namespace ruler {
namespace {

// Glyph indices of the font for a text of 0-9, A-F and 'x' (the separator).
int GlyphIndex(char c) {
  if (c == 'x') return kSeparatorGlyph;
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Reads back the glyph drawn in the 5x6 cell at (x, y): its index, or -1 if
// the cell's black pixels match no glyph exactly.
int ReadGlyph(const TBitmap& bmp, int x, int y) {
  for (int i = 0; i < NumberList.Count; ++i) {
    bool same = true;
    for (int gy = 0; gy < 6 && same; ++gy)
      for (int gx = 0; gx < 5 && same; ++gx)
        same = (bmp.PixelAt(x + gx, y + gy) == 0) == NumberList[i].At(gx, gy);
    if (same) return i;
  }
  return -1;
}

std::string ReadText(const TBitmap& bmp, int x, int y, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    int g = ReadGlyph(bmp, x + 5 * i, y);
    s += g < 0 ? '?' : g == kSeparatorGlyph ? 'x' : "0123456789ABCDEF"[g];
  }
  return s;
}

TEST(PrintNum, DrawsDecimalDigitsAndReturnsTheNextX) {
  struct Case { std::int32_t number; std::string text; };
  const Case cases[] = {{0, "0"}, {7, "7"}, {1024, "1024"}, {320, "320"}, {2147483647, "2147483647"}};
  for (const Case& c : cases) {
    TBitmap bmp;
    bmp.SetSize(80, 10);
    bmp.SetBrushColor(Rgb(255, 255, 255));
    bmp.SetPenColor(Rgb(255, 255, 255));
    bmp.Rectangle(0, 0, 80, 10);
    int end = PrintNum(bmp, 2, 3, c.number);
    EXPECT_EQ(end, 2 + 5 * static_cast<int>(c.text.size())) << c.number;
    EXPECT_EQ(ReadText(bmp, 2, 3, static_cast<int>(c.text.size())), c.text) << c.number;
  }
}

TEST(PrintNum, NegativeNumbersTakeOneCellForTheSign) {
  for (std::int32_t n : {-5, -1200, -2147483647 - 1}) {
    TBitmap bmp;
    bmp.SetSize(80, 8);
    int end = PrintNum(bmp, 0, 1, n);
    std::string digits = std::to_string(n).substr(1);
    EXPECT_EQ(end, 5 * (1 + static_cast<int>(digits.size()))) << n;
    EXPECT_EQ(ReadText(bmp, 5, 1, static_cast<int>(digits.size())), digits) << n;
    // The sign's cell holds a bar: black pixels, in one row only.
    int black = 0, rows = 0;
    for (int y = 1; y < 7; ++y) {
      int inRow = 0;
      for (int x = 0; x < 5; ++x) inRow += bmp.PixelAt(x, y) == 0;
      black += inRow;
      rows += inRow > 0;
    }
    EXPECT_GE(black, 3) << n;
    EXPECT_EQ(rows, 1) << n;
  }
}

TEST(PrintHex, ShowsRedGreenBlueInThatOrder) {
  struct Case { TColor color; std::string text; };
  const Case cases[] = {
      {Rgb(0x12, 0x34, 0x56), "123456"},
      {Rgb(0x00, 0x80, 0xFF), "0080FF"},
      {0, "000000"},
      {Rgb(235, 200, 60), "EBC83C"},
      {kInvalidColor, "FFFFFFFF"},
      // Bits above the low 24: all eight digits, only characters 1, 2, 5, 6 swapped.
      {static_cast<TColor>(0x80000005), "00008005"},
      {static_cast<TColor>(0x12345678), "56341278"},
  };
  for (const Case& c : cases) {
    TBitmap bmp;
    bmp.SetSize(60, 8);
    int end = PrintHex(bmp, 3, 1, c.color);
    EXPECT_EQ(end, 3 + 5 * static_cast<int>(c.text.size())) << c.text;
    EXPECT_EQ(ReadText(bmp, 3, 1, static_cast<int>(c.text.size())), c.text);
  }
}

// ---------------------------------------------------------------------------
// The expected face is composed here from literal coordinates, with plain
// per-pixel loops, and compared with what PaintFace draws. Inside the close
// mark's box only the glyph pixels drawn over it are fixed.

class ExpectedFace {
 public:
  ExpectedFace(int w, int h, TColor bg) : w_(w), h_(h), px_(w * h), fixed_(w * h, true) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        Set(x, y, (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0x808080 : ToPixel(bg));
  }
  // The close mark's box, columns x1..x2 and rows y1..y2 inclusive.
  void CloseBox(int x1, int y1, int x2, int y2) {
    close_ = {x1, y1, x2, y2};
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (In(x, y)) fixed_[y * w_ + x] = false;
  }
  void Picture(int x, int y, const Glyph& g) {
    for (int gy = 0; gy < g.height; ++gy)
      for (int gx = 0; gx < g.width; ++gx)
        if (g.At(gx, gy) && In(x + gx, y + gy)) {
          Set(x + gx, y + gy, 0);
          fixed_[(y + gy) * w_ + x + gx] = true;
        }
  }
  void Text(int x, int y, const std::string& s) {
    for (char c : s) {
      Picture(x, y, NumberList[GlyphIndex(c)]);
      x += 5;
    }
  }
  // A picture written as rows of '#' and '.', each pixel an s x s square of black.
  void Rows(int x, int y, const std::vector<std::string>& rows, int s = 1) {
    for (int gy = 0; gy < static_cast<int>(rows.size()); ++gy)
      for (int gx = 0; gx < static_cast<int>(rows[gy].size()); ++gx)
        if (rows[gy][gx] == '#')
          for (int dy = 0; dy < s; ++dy)
            for (int dx = 0; dx < s; ++dx)
              if (In(x + gx * s + dx, y + gy * s + dy)) {
                Set(x + gx * s + dx, y + gy * s + dy, 0);
                fixed_[(y + gy * s + dy) * w_ + x + gx * s + dx] = true;
              }
  }
  // A tick of the scale at scale 1: `length` pixels in column (or row) `at`,
  // standing on the edge the scale is on.
  void Tick(bool horizon, bool orient, int at, int length) {
    for (int d = 0; d < length; ++d) {
      const int x = horizon ? at : orient ? w_ - 1 - d : d;
      const int y = horizon ? (orient ? h_ - 1 - d : d) : at;
      if (In(x, y)) {
        Set(x, y, 0);
        fixed_[y * w_ + x] = true;
      }
    }
  }
  // The same face with every pixel an s x s square: what the face at scale s
  // must be where it is the face at scale 1 enlarged.
  ExpectedFace Enlarged(int s) const {
    ExpectedFace e(w_ * s, h_ * s, 0);
    for (int y = 0; y < h_ * s; ++y)
      for (int x = 0; x < w_ * s; ++x) {
        e.px_[y * e.w_ + x] = px_[(y / s) * w_ + x / s];
        e.fixed_[y * e.w_ + x] = fixed_[(y / s) * w_ + x / s];
      }
    e.close_ = {close_[0] * s, close_[1] * s, close_[2] * s + s - 1, close_[3] * s + s - 1};
    return e;
  }
  // Frame over columns x1..x2 and rows y1..y2 inclusive, the inside in `inside`.
  void Swatch(int x1, int y1, int x2, int y2, std::uint32_t inside) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (In(x, y)) Set(x, y, (x == x1 || x == x2 || y == y1 || y == y2) ? 0 : inside);
  }

  // Compares, writing both images beside the test's output when they differ.
  void Check(const TBitmap& bmp, const std::string& name) const {
    ASSERT_EQ(bmp.Width(), w_);
    ASSERT_EQ(bmp.Height(), h_);
    int bad = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (fixed_[y * w_ + x] && bmp.PixelAt(x, y) != px_[y * w_ + x]) {
          if (++bad <= 5)
            ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex
                          << bmp.PixelAt(x, y) << ", expected " << px_[y * w_ + x];
        }
    // The close mark: red and maroon only, within its box, reaching each side of it.
    int reds = 0;
    bool top = false, bottom = false, left = false, right = false;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        std::uint32_t p = bmp.PixelAt(x, y);
        if (p != 0xFF0000 && p != 0x800000) continue;
        bool inBox = x >= close_[0] && x <= close_[2] && y >= close_[1] && y <= close_[3];
        if (!inBox) {
          if (++bad <= 5) ADD_FAILURE() << name << ": close-mark colour outside its box at " << x << "," << y;
          continue;
        }
        reds += p == 0xFF0000;
        top |= y == close_[1];
        bottom |= y == close_[3];
        left |= x == close_[0];
        right |= x == close_[2];
      }
    EXPECT_GT(reds, 40) << name << ": the close mark's disc is missing";
    EXPECT_TRUE(top && bottom && left && right) << name << ": the disc does not fill its box";
    if (bad || ::testing::Test::HasFailure()) {
      std::filesystem::create_directories("face-failures");
      testing::WritePng("face-failures/" + name + "-actual.png", bmp.Pixels(), w_, h_);
      testing::WritePng("face-failures/" + name + "-expected.png", px_.data(), w_, h_);
      ADD_FAILURE() << name << ": " << bad << " pixels differ; images in face-failures/";
    }
  }

 private:
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  void Set(int x, int y, std::uint32_t v) { px_[y * w_ + x] = v; }
  int w_, h_;
  std::vector<std::uint32_t> px_;
  std::vector<bool> fixed_;
  std::array<int, 4> close_{};
};

TRulerState State(std::int32_t length, bool horizon, bool orient) {
  TRulerState s;
  s.RulerLength = length;
  s.Horizon = horizon;
  s.Orient = orient;
  s.BgColor = kDefaultBgColor;
  return s;
}

constexpr TColor kSample = Rgb(0x12, 0x34, 0x56);
constexpr std::uint32_t kSamplePixel = 0x123456;

TEST(Face, HorizontalScaleAtTheBottom) {
  TRulerState s = State(320, true, true);
  TBitmap bmp;
  PaintFace(bmp, s, {{320, 80}, {1024, 768}, kSample});

  ExpectedFace e(320, 80, kDefaultBgColor);
  e.CloseBox(304, 4, 314, 14);
  e.Text(4, 4, "320");
  e.Swatch(38, 27, 45, 34, kSamplePixel);
  e.Text(49, 28, "123456");
  e.Text(39, 4, "1024");
  e.Text(59, 4, "x");
  e.Text(64, 4, "768");
  for (int n = 0; n <= 320; n += 20) {
    int digits = static_cast<int>(std::to_string(n).size());
    e.Text(n - 5 * digits / 2, 58, std::to_string(n));
    e.Picture(n, 66, HorizonList[0]);
  }
  e.Check(bmp, "horizontal-bottom");
  // Worked examples of the number positions: 0 at -2, 20 at 15, 100 at 93.
  EXPECT_EQ(ReadText(bmp, 15, 58, 2), "20");
  EXPECT_EQ(ReadText(bmp, 93, 58, 3), "100");
  EXPECT_EQ(ReadGlyph(bmp, 313, 58), 3);  // 320 begins at 313, cut at the edge
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{310, 10}));
}

TEST(Face, HorizontalScaleAtTheTop) {
  TRulerState s = State(320, true, false);
  TBitmap bmp;
  PaintFace(bmp, s, {{320, 80}, {1024, 768}, kSample});

  ExpectedFace e(320, 80, kDefaultBgColor);
  e.CloseBox(304, 64, 314, 74);
  e.Text(4, 70, "320");
  e.Swatch(38, 45, 45, 52, kSamplePixel);
  e.Text(49, 46, "123456");
  e.Text(39, 70, "1024x768");
  for (int n = 0; n <= 320; n += 20) {
    int digits = static_cast<int>(std::to_string(n).size());
    e.Text(n - 5 * digits / 2, 16, std::to_string(n));
    e.Picture(n, 0, HorizonList[1]);
  }
  e.Check(bmp, "horizontal-top");
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{310, 70}));
}

TEST(Face, VerticalScaleOnTheLeft) {
  TRulerState s = State(250, false, false);
  TBitmap bmp;
  PaintFace(bmp, s, {{80, 250}, {1024, 768}, kSample});

  ExpectedFace e(80, 250, kDefaultBgColor);
  e.CloseBox(64, 234, 74, 244);
  e.Text(61, 4, "250");
  e.Swatch(35, 51, 42, 58, kSamplePixel);
  e.Text(46, 52, "123456");
  e.Text(36, 28, "1024");
  e.Text(56, 28, "x");
  e.Text(61, 28, "768");
  for (int n = 0; n <= 240; n += 20) {
    e.Text(16, n - 3, std::to_string(n));
    e.Picture(0, n, VerticalList[1]);
  }
  e.Check(bmp, "vertical-left");
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{70, 240}));
}

TEST(Face, VerticalScaleOnTheRight) {
  TRulerState s = State(250, false, true);
  TBitmap bmp;
  PaintFace(bmp, s, {{80, 250}, {1024, 768}, kSample});

  ExpectedFace e(80, 250, kDefaultBgColor);
  e.CloseBox(4, 234, 14, 244);
  e.Text(4, 4, "250");
  e.Swatch(3, 51, 10, 58, kSamplePixel);
  e.Text(14, 52, "123456");
  e.Text(4, 28, "1024");
  e.Text(24, 28, "x");
  e.Text(29, 28, "768");
  const std::pair<int, int> numberX[] = {{0, 59}, {20, 54}, {40, 54}, {60, 54}, {80, 54}, {100, 49},
                                         {120, 49}, {140, 49}, {160, 49}, {180, 49}, {200, 49},
                                         {220, 49}, {240, 49}};
  for (auto [n, x] : numberX) {
    e.Text(x, n - 3, std::to_string(n));
    e.Picture(66, n, VerticalList[0]);
  }
  e.Check(bmp, "vertical-right");
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{10, 240}));
}

TEST(Face, ShortestRulerHidesTheReadoutsPastItsEnd) {
  TRulerState s = State(20, true, true);
  TBitmap bmp;
  PaintFace(bmp, s, {{20, 80}, {1024, 768}, kSample});

  ExpectedFace e(20, 80, kDefaultBgColor);
  e.CloseBox(4, 4, 14, 14);
  e.Text(4, 4, "20");  // over the close mark, which is drawn first
  e.Text(-2, 58, "0");
  e.Text(15, 58, "20");
  e.Picture(0, 66, HorizonList[0]);
  e.Check(bmp, "horizontal-20");
  EXPECT_EQ(ReadText(bmp, 4, 4, 2), "20");
}

TEST(Face, NegativeCursorAndUnreadableColour) {
  // Cursor on a monitor left of and above the primary one; the read failed.
  TRulerState s = State(250, false, false);
  TBitmap bmp;
  PaintFace(bmp, s, {{80, 250}, {-5, -1200}, kInvalidColor});
  // 80 - 5 * (2 + 5 + 1) - 4 = 36: the sign counts as one character.
  EXPECT_EQ(ReadText(bmp, 41, 28, 1), "5");
  EXPECT_EQ(ReadText(bmp, 46, 28, 1), "x");
  EXPECT_EQ(ReadText(bmp, 56, 28, 4), "1200");
  EXPECT_EQ(ReadText(bmp, 46, 52, 6), "FFFFFF");  // the last two are cut at the edge
  EXPECT_EQ(bmp.PixelAt(38, 54), 0x000000u);  // the swatch of a failed read is black inside
}

TEST(Face, SystemColourBackgroundResolvesThroughTheTable) {
  TRulerState s = State(320, true, true);
  s.BgColor = static_cast<TColor>(0x80000005);  // the window colour
  SystemColors sys = SystemColors::Classic();
  sys.colors[5] = Rgb(1, 2, 3);
  TBitmap bmp;
  PaintFace(bmp, s, {{320, 80}, {0, 0}, static_cast<TColor>(0x800000FF)}, sys);
  EXPECT_EQ(bmp.ColorAt(150, 40), Rgb(1, 2, 3));
  EXPECT_EQ(bmp.ColorAt(40, 30), clBlack);  // index 255 names no colour
}

// ---------------------------------------------------------------------------

TEST(Tiles, TicksStandWhereTheScaleNeedsThem) {
  // Horizontal tile 0: odd columns; 5 pixels, 9 in column 9, 14 in column 19; on the bottom edge.
  const Glyph& h0 = HorizonList[0];
  const Glyph& h1 = HorizonList[1];
  const Glyph& v0 = VerticalList[0];
  const Glyph& v1 = VerticalList[1];
  ASSERT_EQ(h0.width, 20);
  ASSERT_EQ(h0.height, 14);
  ASSERT_EQ(v0.width, 14);
  ASSERT_EQ(v0.height, 20);
  for (int i = 0; i < 20; ++i) {
    int len = i % 2 == 0 ? 0 : i == 19 ? 14 : i == 9 ? 9 : 5;
    for (int d = 0; d < 14; ++d) {
      bool tick = d >= 14 - len;  // d counted from the edge the ticks leave
      EXPECT_EQ(h0.At(i, d), tick) << "horizontal 0, column " << i << " row " << d;
      EXPECT_EQ(h1.At(i, 13 - d), tick) << "horizontal 1, column " << i << " row " << 13 - d;
      EXPECT_EQ(v0.At(d, i), tick) << "vertical 0, row " << i << " column " << d;
      EXPECT_EQ(v1.At(13 - d, i), tick) << "vertical 1, row " << i << " column " << 13 - d;
    }
  }
}

TEST(Font, EveryGlyphIsThePictureOfItsCharacter) {
  // Written out here, not taken from the font: a glyph drawn wrong must fail.
  struct Picture { int index; const char* rows[6]; };
  const Picture pictures[] = {
      {0, {".##..", "#..#.", "#..#.", "#..#.", "#..#.", ".##.."}},  // 0
      {1, {"..#..", ".##..", "..#..", "..#..", "..#..", ".###."}},  // 1
      {2, {".##..", "#..#.", "...#.", "..#..", ".#...", "####."}},  // 2
      {3, {"###..", "...#.", ".##..", "...#.", "...#.", "###.."}},  // 3
      {4, {"#....", "#.#..", "#.#..", "####.", "..#..", "..#.."}},  // 4
      {5, {"####.", "#....", "###..", "...#.", "...#.", "###.."}},  // 5
      {6, {".###.", "#....", "###..", "#..#.", "#..#.", ".##.."}},  // 6
      {7, {"####.", "...#.", "..#..", "..#..", ".#...", ".#..."}},  // 7
      {8, {".##..", "#..#.", ".##..", "#..#.", "#..#.", ".##.."}},  // 8
      {9, {".##..", "#..#.", "#..#.", ".###.", "...#.", "###.."}},  // 9
      {10, {".##..", "#..#.", "#..#.", "####.", "#..#.", "#..#."}},  // A
      {11, {"###..", "#..#.", "###..", "#..#.", "#..#.", "###.."}},  // B
      {12, {".##..", "#..#.", "#....", "#....", "#..#.", ".##.."}},  // C
      {13, {"###..", "#..#.", "#..#.", "#..#.", "#..#.", "###.."}},  // D
      {14, {"####.", "#....", "###..", "#....", "#....", "####."}},  // E
      {15, {"####.", "#....", "###..", "#....", "#....", "#...."}},  // F
      {16, {".....", "#..#.", ".##..", ".##..", "#..#.", "....."}},  // the separator
  };
  ASSERT_EQ(NumberList.Count, 17);
  for (const Picture& p : pictures) {
    ASSERT_EQ(NumberList[p.index].width, 5);
    ASSERT_EQ(NumberList[p.index].height, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(NumberList[p.index].At(x, y), p.rows[y][x] == '#') << "glyph " << p.index << " at " << x << "," << y;
  }
}

TEST(Font, GlyphsLeaveTheFifthColumnBlankAndDifferFromEachOther) {
  for (int i = 0; i < NumberList.Count; ++i) {
    for (int y = 0; y < 6; ++y) EXPECT_FALSE(NumberList[i].At(4, y)) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(NumberList[i].rows, NumberList[j].rows) << i << " " << j;
  }
}

// ---------------------------------------------------------------------------
// Faces at a scale and in a unit. The expected face is the classic face,
// composed here by its layout tables for any length at scale 1 and then
// enlarged; the scale's marks are worked out here from the unit; the letters
// the units add are written out here.

// The pictures the units add to the font, and the digits' width.
const std::vector<std::string>& Letter(char c) {
  static const std::map<char, std::vector<std::string>> letters = {
      {'L', {"#....", "#....", "#....", "#....", "#....", "####."}},
      {'P', {"###..", "#..#.", "#..#.", "###..", "#....", "#...."}},
      {'X', {"#..#.", "#..#.", ".##..", ".##..", "#..#.", "#..#."}},
      {'M', {"#...#.", "##.##.", "#.#.#.", "#...#.", "#...#.", "#...#."}},
      {'I', {"###.", ".#..", ".#..", ".#..", ".#..", "###."}},
      {'N', {"#..#.", "##.#.", "##.#.", "#.##.", "#.##.", "#..#."}},
      {'C', {".##..", "#..#.", "#....", "#....", "#..#.", ".##.."}},
      {'?', {".##..", "#..#.", "..#..", ".#...", ".....", ".#..."}},
      {'.', {"..", "..", "..", "..", "..", "#."}},
  };
  return letters.at(c);
}
int Width(const std::string& text) {
  int w = 0;
  for (char c : text) w += (c >= '0' && c <= '9') ? 5 : static_cast<int>(Letter(c)[0].size());
  return w;
}
// Text with the units' letters, at scale s.
void Write(ExpectedFace& e, int x, int y, const std::string& text, int s = 1) {
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      std::vector<std::string> rows;
      for (int gy = 0; gy < 6; ++gy) {
        std::string row;
        for (int gx = 0; gx < 5; ++gx) row += NumberList[c - '0'].At(gx, gy) ? '#' : '.';
        rows.push_back(row);
      }
      e.Rows(x, y, rows, s);
      x += 5 * s;
    } else {
      e.Rows(x, y, Letter(c), s);
      x += static_cast<int>(Letter(c)[0].size()) * s;
    }
  }
}

TEST(Font, TheUnitsLettersAreTheirPictures) {
  for (char c : std::string("LPXMINC?.")) {
    const Glyph* g = FaceGlyph(c);
    ASSERT_NE(g, nullptr) << c;
    const auto& rows = Letter(c);
    ASSERT_EQ(g->width, static_cast<int>(rows[0].size())) << c;
    ASSERT_EQ(g->height, 6) << c;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < g->width; ++x) EXPECT_EQ(g->At(x, y), rows[y][x] == '#') << c << " at " << x << "," << y;
    for (int y = 0; y < 6; ++y) EXPECT_FALSE(g->At(g->width - 1, y)) << c << ": its last column must be blank";
  }
  EXPECT_EQ(FaceGlyph('7'), &NumberList[7]);
  EXPECT_EQ(FaceGlyph('-'), &MinusGlyph);
  EXPECT_EQ(FaceGlyph('Z'), nullptr);
}

struct Marks {
  std::vector<std::pair<int, int>> ticks;            // (edge, length at scale 1): the tick's pixel ends on the edge
  std::vector<std::pair<int, std::string>> numbers;  // (edge, text)
};

// The classic scale on a ruler `length` long: a tick on every second pixel,
// 9 long at each tenth, 14 at each twentieth, numbered every 20 pixels, the
// numbers multiplied by `labels`.
Marks ClassicMarks(int length, int labels = 1) {
  Marks m;
  for (int e = 2; e <= length + 1; e += 2) m.ticks.push_back({e, e % 20 == 0 ? 14 : e % 10 == 0 ? 9 : 5});
  for (int n = 0; n <= length; n += 20) m.numbers.push_back({n, std::to_string(n * labels)});
  return m;
}

std::string HexText(std::uint32_t rgb) {
  char t[8];
  std::snprintf(t, sizeof t, "%06X", static_cast<unsigned>(rgb));
  return t;
}

// The face by the classic face's layout, at scale 1, for a ruler `length`
// long whose length readout says `lengthText`; `suffix` after it (horizontal)
// or on the line below it (vertical).
ExpectedFace Compose(int length, bool horizon, bool orient, const std::string& lengthText, TPoint P,
                     std::uint32_t sample, const Marks& marks) {
  const int W = horizon ? length : 80, H = horizon ? 80 : length;
  ExpectedFace e(W, H, kDefaultBgColor);
  const int cx = (!orient || horizon) ? W - 10 : 10, cy = (orient && horizon) ? 10 : H - 10;
  e.CloseBox(cx - 6, cy - 6, cx + 4, cy + 4);
  const std::string X = std::to_string(P.X), Y = std::to_string(P.Y);
  int coX, coY, swX, swY;
  if (horizon) {
    coY = orient ? 4 : H - 10;
    Write(e, 4, coY, lengthText);
    coX = 4 + Width(lengthText) + 20;
    swX = coX;
    swY = orient ? coY + 24 : coY - 24;
  } else if (orient) {
    Write(e, 4, 4, lengthText);
    coX = 4, coY = 28, swX = 4, swY = 52;
  } else {
    Write(e, W - Width(lengthText) - 4, 4, lengthText);
    coX = W - 5 * static_cast<int>(X.size() + Y.size() + 1) - 4, coY = 28, swX = W - 44, swY = 52;
  }
  e.Swatch(swX - 1, swY - 1, swX + 6, swY + 6, sample);
  e.Text(swX + 10, swY, HexText(sample));
  e.Text(coX, coY, X + "x" + Y);
  for (const auto& [edge, text] : marks.numbers) {
    const int d = static_cast<int>(text.size());
    if (horizon) e.Text(edge - 5 * d / 2, orient ? H - 22 : 16, text);
    else e.Text(orient ? W - 16 - 5 * d : 16, edge - 3, text);
  }
  for (const auto& [edge, len] : marks.ticks) e.Tick(horizon, orient, edge - 1, len);
  return e;
}

// Where the suffix goes at scale s on a face whose length readout is `lengthText`.
TPoint SuffixAt(bool horizon, bool orient, const std::string& lengthText, const std::string& suffix, int s) {
  if (horizon) return {s * (4 + Width(lengthText)), orient ? 4 * s : 70 * s};
  if (orient) return {4 * s, 13 * s};
  return {80 * s - s * Width(suffix) - 4 * s, 13 * s};
}

TMonitorInfo ScaledMonitor(double desktopScale, int scale, double wmm = 0, double hmm = 0) {
  TMonitorInfo m;
  m.Bounds = {0, 0, 3840, 2160};
  m.DesktopScale = desktopScale;
  m.Scale = scale;
  m.WidthMm = wmm;
  m.HeightMm = hmm;
  return m;
}

struct Orientation {
  bool horizon, orient;
  const char* name;
};
constexpr Orientation kOrientations[] = {
    {true, true, "horizontal-bottom"}, {true, false, "horizontal-top"},
    {false, true, "vertical-right"},   {false, false, "vertical-left"}};

TEST(ScaledFace, AtScaleOneInPixelsIsTheClassicFaceAtAnyLength) {
  // The composer above against the face as it always was, over many lengths.
  for (const Orientation& o : kOrientations)
    for (int length : {20, 33, 99, 100, 240, 319, 999, 1000, 1917}) {
      TRulerState s = State(length, o.horizon, o.orient);
      TBitmap bmp;
      PaintFace(bmp, s, {s.WindowSize(), {1024, 768}, kSample});
      Compose(length, o.horizon, o.orient, std::to_string(length), {1024, 768}, kSamplePixel,
              ClassicMarks(length))
          .Check(bmp, std::string(o.name) + "-" + std::to_string(length));
    }
}

TEST(ScaledFace, InLogicalPixelsIsTheClassicFaceEnlarged) {
  for (int S : {2, 3})
    for (const Orientation& o : kOrientations)
      for (int logical : {160, 125, 1000}) {
        TRulerState s = State(logical * S, o.horizon, o.orient);
        const TMeasure m = MeasureOn(ScaledMonitor(S, S), TUnit::LogicalPixels, {}, S);
        TBitmap bmp;
        PaintFace(bmp, s, {s.WindowSize(S), {1024, 768}, kSample, m});
        const std::string length = std::to_string(logical);
        ExpectedFace e = Compose(logical, o.horizon, o.orient, length, {1024, 768}, kSamplePixel,
                                 ClassicMarks(logical))
                             .Enlarged(S);
        const TPoint at = SuffixAt(o.horizon, o.orient, length, "LPX", S);
        Write(e, at.X, at.Y, "LPX", S);
        e.Check(bmp, std::string(o.name) + "-lpx-x" + std::to_string(S) + "-" + length);
      }
}

TEST(ScaledFace, InPixelsAtScaleTwoTheEnlargedScaleCountsScreenPixels) {
  // Twice the classic face, a tick every 4 pixels and a number every 40,
  // counting the screen's pixels, "PX" after the length.
  for (const Orientation& o : kOrientations) {
    TRulerState s = State(640, o.horizon, o.orient);
    const TMeasure m = MeasureOn(ScaledMonitor(2, 2), TUnit::Pixels, {}, 2);
    TBitmap bmp;
    PaintFace(bmp, s, {s.WindowSize(2), {3000, 2000}, kSample, m});
    ExpectedFace e = Compose(320, o.horizon, o.orient, "640", {3000, 2000}, kSamplePixel, ClassicMarks(320, 2))
                         .Enlarged(2);
    const TPoint at = SuffixAt(o.horizon, o.orient, "640", "PX", 2);
    Write(e, at.X, at.Y, "PX", 2);
    e.Check(bmp, std::string(o.name) + "-px-x2");
    EXPECT_EQ(GetClosePos(s, bmp, 2), (o.horizon || !o.orient) ? (TPoint{bmp.Width() - 20, o.orient && o.horizon ? 20 : bmp.Height() - 20})
                                                               : (TPoint{20, bmp.Height() - 20}));
  }
}

TEST(ScaledFace, MillimetresFallOnThePixelsTheirLengthGives) {
  // 1000 pixels to 254 mm: 100 to the inch, 3.937 to the millimetre. A tick
  // ends on the pixel edge nearest each millimetre, longer at 5, longest at
  // 10, numbered at 10; the length in tenths of a millimetre, "MM" after it.
  TMonitorInfo monitor;
  monitor.Bounds = {0, 0, 1000, 800};
  monitor.WidthMm = 254;
  monitor.HeightMm = 203.2;
  const double perMm = 100 / 25.4;
  for (const Orientation& o : kOrientations) {
    TRulerState s = State(500, o.horizon, o.orient);
    const TMeasure m = MeasureOn(monitor, TUnit::Millimetres, {}, 1);
    TBitmap bmp;
    PaintFace(bmp, s, {s.WindowSize(), {700, 600}, kSample, m});
    Marks marks;
    for (int k = 1; std::lround(k * perMm) - 1 < 500; ++k)
      marks.ticks.push_back({static_cast<int>(std::lround(k * perMm)), k % 10 == 0 ? 14 : k % 5 == 0 ? 9 : 5});
    for (int k = 0; std::lround(k * perMm) <= 500; k += 10)
      marks.numbers.push_back({static_cast<int>(std::lround(k * perMm)), std::to_string(k)});
    ExpectedFace e = Compose(500, o.horizon, o.orient, "127.0", {700, 600}, kSamplePixel, marks);
    const TPoint at = SuffixAt(o.horizon, o.orient, "127.0", "MM", 1);
    Write(e, at.X, at.Y, "MM");
    e.Check(bmp, std::string(o.name) + "-mm");
  }
  // The 100 mm tick, worked out: round(393.7) = 394, so column 393.
  TRulerState s = State(500, true, true);
  TBitmap bmp;
  PaintFace(bmp, s, {s.WindowSize(), {700, 600}, kSample, MeasureOn(monitor, TUnit::Millimetres, {}, 1)});
  EXPECT_EQ(bmp.PixelAt(393, 66), 0x000000u);
  EXPECT_NE(bmp.PixelAt(392, 66), 0x000000u);
  EXPECT_NE(bmp.PixelAt(394, 66), 0x000000u);
}

TEST(ScaledFace, GuessedInchesShowSixteenthsAndSayTheyAreAGuess) {
  // No size known: 96 to the inch, a sixteenth every 6 pixels; halves,
  // quarters, eighths and sixteenths shorter and shorter.
  TMonitorInfo monitor;
  monitor.Bounds = {0, 0, 1920, 1080};
  TRulerState s = State(480, true, false);
  const TMeasure m = MeasureOn(monitor, TUnit::Inches, {}, 1);
  TBitmap bmp;
  PaintFace(bmp, s, {s.WindowSize(), {5, 6}, kSample, m});
  Marks marks;
  for (int k = 1; 6 * k - 1 < 480; ++k)
    marks.ticks.push_back({6 * k, k % 16 == 0 ? 14 : k % 8 == 0 ? 11 : k % 4 == 0 ? 9 : k % 2 == 0 ? 7 : 5});
  for (int j = 0; 96 * j <= 480; ++j) marks.numbers.push_back({96 * j, std::to_string(j)});
  ExpectedFace e = Compose(480, true, false, "5.00", {5, 6}, kSamplePixel, marks);
  const TPoint at = SuffixAt(true, false, "5.00", "IN?", 1);
  Write(e, at.X, at.Y, "IN?");
  e.Check(bmp, "inches-guessed");
}

// Frame after frame into one bitmap, as the ruler paints while the pointer
// moves: each frame is the face worked out by hand for that frame, whatever
// was drawn before (readouts growing and shrinking, the right-aligned
// position moving, the ruler turned and resized between them), and nothing
// outside what the painter marks changed differs from the frame before.
TEST(FacePainter, EachFrameIsTheWholeFaceAndOnlyTheMarkedPartChanged) {
  struct Frame {
    int length;
    bool horizon, orient;
    TPoint P;
    std::uint32_t sample;
  };
  const Frame frames[] = {
      {320, true, true, {5, 5}, 0x123456},        {320, true, true, {12345, 67}, 0x00FF00},
      {320, true, true, {1200, 99999}, 0xABCDEF}, {320, true, true, {0, 0}, 0x123456},
      {320, true, false, {0, 0}, 0x123456},       {320, true, false, {1919, 1079}, 0xFFFFFF},
      {240, false, false, {7, 7}, 0x000000},      {240, false, false, {99999, 12}, 0x123456},
      {240, false, false, {3, 4}, 0x654321},      {240, false, true, {3, 4}, 0x654321},
      {240, false, true, {4444, 55555}, 0x00AA00}, {1000, true, true, {640, 480}, 0x123456},
  };
  TBitmap bmp;
  FacePainter painter;
  std::vector<std::uint32_t> before;
  for (const Frame& f : frames) {
    const TRulerState s = State(f.length, f.horizon, f.orient);
    const std::string name = std::to_string(f.length) + (f.horizon ? "-h" : "-v") + (f.orient ? "1 " : "0 ") +
                             std::to_string(f.P.X) + "x" + std::to_string(f.P.Y);
    const bool sameSize = bmp.Width() == s.WindowSize().Width && bmp.Height() == s.WindowSize().Height;
    bmp.Taken();
    painter.Paint(bmp, s, {s.WindowSize(), f.P, Rgb(f.sample >> 16, (f.sample >> 8) & 0xFF, f.sample & 0xFF)});
    Compose(f.length, f.horizon, f.orient, std::to_string(f.length), f.P, f.sample, ClassicMarks(f.length))
        .Check(bmp, name);
    if (sameSize)
      for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
          if (!bmp.Changed().Contains({x, y}) && bmp.PixelAt(x, y) != before[static_cast<size_t>(y) * bmp.Width() + x])
            ADD_FAILURE() << name << ": (" << x << ", " << y << ") changed outside " << bmp.Changed().Left << ","
                          << bmp.Changed().Top << "-" << bmp.Changed().Right << "," << bmp.Changed().Bottom;
    before.assign(bmp.Pixels(), bmp.Pixels() + static_cast<size_t>(bmp.Width()) * bmp.Height());
  }
}

// What the hand-worked faces above leave out (the scale of two, the frozen
// mark, an unread colour's eight digits, a minus sign, another unit) against the face
// drawn whole in a fresh bitmap, frame after frame.
TEST(FacePainter, AtScaleTwoFrozenAndUnreadItEndsAsTheWholeFace) {
  const TMeasure px2 = MeasureOn(ScaledMonitor(2, 2), TUnit::Pixels, {}, 2);
  const TMeasure mm = MeasureOn(ScaledMonitor(1, 1, 600, 340), TUnit::Millimetres, {}, 1);
  struct Frame {
    TPoint P;
    TColor sampled;
    TMeasure m;
    bool frozen;
  };
  const Frame frames[] = {
      {{1, 2}, kSample, px2, false},        {{3000, -2000}, kInvalidColor, px2, false},
      {{3000, -2000}, kInvalidColor, px2, true}, {{8, 9}, kSample, px2, true},
      {{8, 9}, kInvalidColor, mm, true},    {{123456, 9}, kSample, mm, false},
  };
  for (const Orientation& o : kOrientations) {
    TBitmap bmp;
    FacePainter painter;
    for (const Frame& f : frames) {
      const TRulerState s = State(480, o.horizon, o.orient);
      const FaceInput in{s.WindowSize(f.m.Scale), f.P, f.sampled, f.m, f.frozen};
      painter.Paint(bmp, s, in);
      TBitmap whole;
      PaintFace(whole, s, in);
      ASSERT_EQ(bmp.Width(), whole.Width());
      ASSERT_EQ(bmp.Height(), whole.Height());
      int bad = 0;
      for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
          if (bmp.PixelAt(x, y) != whole.PixelAt(x, y) && ++bad <= 3)
            ADD_FAILURE() << o.name << " " << f.P.X << "x" << f.P.Y << ": (" << x << ", " << y << ")";
    }
  }
}

TEST(Graduation, NumbersNeverOverlapAtAnyLengthOrScale) {
  // Each number starts at or after the end of the one before (touching, as
  // four-digit pixel numbers do in the classic face, is allowed).
  int checked = 0;
  for (int S = 1; S <= 4; ++S)
    for (double desktop : {1.0, 1.25, 1.5, 2.0, 3.0})
      for (double ppi : {0.0, 60.0, 96.0, 163.0, 280.0})
        for (TUnit u : {TUnit::Pixels, TUnit::LogicalPixels, TUnit::Millimetres, TUnit::Centimetres, TUnit::Inches})
          for (int length : {20, 97, 640, 2560, 7680, 15360}) {
            TMonitorInfo mon;
            mon.Bounds = {0, 0, 3840, 2160};
            mon.DesktopScale = desktop;
            mon.WidthMm = ppi > 0 ? 3840 / ppi * 25.4 : 0;
            mon.HeightMm = ppi > 0 ? 2160 / ppi * 25.4 : 0;
            const TMeasure m = MeasureOn(mon, u, {}, S);
            const Graduation g = Graduate(length, m);
            long previousEnd = -1000000;
            for (std::int64_t i = 0; g.Edge(i) <= length; i += g.numberEvery) {
              const std::string text = std::to_string(i / g.numberEvery * g.numberStep);
              const long x = g.Edge(i) - S * (5 * static_cast<int>(text.size()) / 2);
              ASSERT_GE(x, previousEnd) << "unit " << UnitKey(u) << " scale " << S << " desktop " << desktop
                                        << " ppi " << ppi << " length " << length << " at " << text;
              previousEnd = x + 5L * S * static_cast<long>(text.size());
              ++checked;
            }
            // Ticks stand at least twice their width apart.
            const int finest = g.levels[g.levelCount - 1].every;
            ASSERT_GE(g.Edge(2 * finest) - g.Edge(finest), 2 * g.tickWidth - 1)
                << "unit " << UnitKey(u) << " scale " << S << " ppi " << ppi;
          }
  EXPECT_GT(checked, 1000);
}

TEST(Graduation, KeepsThePrintedRulersPatternWhereItFits) {
  struct Case {
    TUnit unit;
    int scale;
    double desktop, ppi;  // ppi 0: unknown
    int length;
    double pointsPerBase;
    int levels, numberEvery;
    std::int64_t numberStep;
  };
  const Case cases[] = {
      {TUnit::Pixels, 1, 1, 0, 1920, 2, 3, 10, 20},          // the classic one
      {TUnit::Pixels, 1, 1, 0, 12000, 2, 3, 20, 40},         // five digits need 40
      {TUnit::Pixels, 2, 2, 0, 3840, 4, 3, 10, 40},          // twice the classic one, counting pixels
      {TUnit::LogicalPixels, 2, 2, 0, 3840, 4, 3, 10, 20},   // the classic one, enlarged
      {TUnit::LogicalPixels, 2, 1.5, 0, 3840, 6, 3, 10, 40}, // 150 %: 4 logical pixels a tick
      {TUnit::Millimetres, 1, 1, 96, 1920, 96 / 25.4, 3, 10, 10},
      {TUnit::Millimetres, 2, 1, 96, 1920, 96 / 25.4, 2, 10, 10},  // 3.8-pixel steps too close for 2-pixel ticks
      {TUnit::Centimetres, 1, 1, 96, 1920, 96 / 25.4, 3, 10, 1},
      {TUnit::Inches, 1, 1, 96, 1920, 6, 5, 16, 1},
      {TUnit::Inches, 2, 1, 96, 1920, 6, 5, 16, 1},          // 2-pixel sixteenths 6 apart
      {TUnit::Inches, 4, 1, 96, 1920, 6, 4, 16, 1},          // no sixteenths for 4-pixel ticks 6 apart
  };
  for (const Case& c : cases) {
    TMonitorInfo mon;
    mon.Bounds = {0, 0, 3840, 2160};
    mon.DesktopScale = c.desktop;
    mon.WidthMm = c.ppi > 0 ? 3840 / c.ppi * 25.4 : 0;
    mon.HeightMm = c.ppi > 0 ? 2160 / c.ppi * 25.4 : 0;
    const Graduation g = Graduate(c.length, MeasureOn(mon, c.unit, {}, c.scale));
    SCOPED_TRACE(::testing::Message() << UnitKey(c.unit) << " scale " << c.scale << " length " << c.length);
    EXPECT_NEAR(g.pointsPerBase, c.pointsPerBase, 1e-9);
    EXPECT_EQ(g.levelCount, c.levels);
    EXPECT_EQ(g.numberEvery, c.numberEvery);
    EXPECT_EQ(g.numberStep, c.numberStep);
    EXPECT_EQ(g.tickWidth, c.scale);
  }
}

TEST(Icon, YellowStripWithTicksOnItsBottomEdge) {
  auto icon = AppIconArgb();
  auto at = [&](int x, int y) { return icon[y * 32 + x]; };
  for (int x = 0; x < 32; ++x) {
    for (int y : {0, 1, 2, 3, 4, 5, 6, 25, 26, 27, 28, 29, 30, 31}) EXPECT_EQ(at(x, y), 0u) << x << "," << y;
    EXPECT_EQ(at(x, 7), 0xFF808080u) << x;
    EXPECT_EQ(at(x, 24), 0xFF808080u) << x;
  }
  for (int y = 7; y <= 24; ++y) {
    EXPECT_EQ(at(0, y), 0xFF808080u) << y;
    EXPECT_EQ(at(31, y), 0xFF808080u) << y;
  }
  for (int x = 1; x <= 30; ++x) {
    int len = x % 2 == 0 || x > 29 ? 0 : x == 15 ? 14 : (x == 5 || x == 25) ? 9 : 5;
    for (int y = 8; y <= 23; ++y)
      EXPECT_EQ(at(x, y), y >= 24 - len ? 0xFF000000u : 0xFFFFFF00u) << x << "," << y;
  }
}

}  // namespace
}  // namespace ruler
