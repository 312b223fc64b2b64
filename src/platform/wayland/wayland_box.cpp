// The modal box on Wayland (wayland_box.h).
#include "platform/wayland/wayland_box.h"

#include <algorithm>
#include <vector>

#include "face/glyphs.h"
#include "ui/form.h"

namespace ruler {

namespace {

using namespace box;

std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) {
      out += U'?';
      ++i;
      continue;
    }
    char32_t v = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += v;
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

// Pixels of the loupe's font: a glyph cell and the gap after it, `f` wide.
int LineWidth(const std::string& s, int f) { return static_cast<int>(Decode(s).size()) * kLoupeAdvance * f; }

void DrawText(TBitmap& b, int x, int y, const std::string& s, int f, std::uint32_t rgb) {
  for (char32_t c : Decode(s)) {
    if (const Glyph* g = LoupeGlyph(c)) b.DrawScaled(x, y, *g, f, rgb);
    x += kLoupeAdvance * f;
  }
}

}  // namespace

WaylandBox::WaylandBox(WaylandPlatform::State& w, const std::string& message, bool information)
    : w_(w), information_(information), s_(std::max(w.textScale, 1)) {
  // Beside the ruler on its monitor where there is room, else in the middle
  // of that monitor; the font at twice the scale, or at the scale where
  // only that fits.
  const TRect ruler{w.ruler.shownAt.X, w.ruler.shownAt.Y, Clamp32(std::int64_t{w.ruler.shownAt.X} + w.ruler.w_),
                    Clamp32(std::int64_t{w.ruler.shownAt.Y} + w.ruler.h_)};
  TRect monitor = w.ruler.on ? w.ruler.on->pixels : w.primaryPixels;
  const int chromeW = U(kPad + kIcon + kPad + kPad) + 2 * kBorder;
  const int chromeH = U(kTitleH + kPad + kPad + kButtonH + kPad) + 2 * kBorder;
  const TSize room{std::max(monitor.Width() - chromeW, U(kMaxTextW) / 3), std::max(monitor.Height() - chromeH, U(40))};
  for (int f : {2 * s_, s_}) {
    font_ = f;
    text_ = LayOutText(message, [&](const std::string& l) { return LineWidth(l, f); }, (kLoupeGlyphHeight + 3) * f,
                       U(kMaxTextW), room, U(kPad));
    if (text_.Fits) break;
  }
  const int captionW = LineWidth(kTitle, s_ * 2) + 2 * U(kPad);
  width_ = std::max({U(kPad + kIcon + kPad) + static_cast<int>(text_.Size.Width) + U(kPad), captionW, U(240)});
  const int bodyH = std::max(U(kIcon), static_cast<int>(text_.Size.Height));
  height_ = U(kTitleH + kPad) + bodyH + U(kPad + kButtonH + kPad);
  buttonX_ = (width_ - U(kButtonW)) / 2;
  buttonY_ = height_ - U(kPad + kButtonH);
  const TSize outer{width_ + 2 * kBorder, height_ + 2 * kBorder};
  TPoint at = PlaceBox(ruler, outer, U(kGap), monitor);
  if (!w.ruler.on) at = {monitor.Left + (monitor.Width() - outer.Width) / 2, monitor.Top + (monitor.Height() - outer.Height) / 2};
  w.boxSurface.w = &w;
  w.boxSurface.name = information ? "help" : "error";
  w.boxSurface.input = true;
  w.boxSurface.keyboard = true;
  w.Place(w.boxSurface, at, outer.Width, outer.Height);
  Paint();
  w.CommitChanges();
  w.LearnStacking(w.boxSurface, w.ruler);
}

WaylandBox::~WaylandBox() { w_.Hide(w_.boxSurface); }

void WaylandBox::Paint() {
  TBitmap& b = picture_;
  b.SetSize(width_ + 2 * kBorder, height_ + 2 * kBorder);
  b.Fill(0, 0, b.Width(), b.Height(), 0x404040);
  auto fill = [&](std::uint32_t rgb, int x, int y, int w, int h) {
    b.Fill(kBorder + x, kBorder + y, kBorder + x + w, kBorder + y + h, rgb);
  };
  fill(0xF0F0F0, 0, 0, width_, height_);
  fill(0x0A246A, 0, 0, width_, U(kTitleH));
  DrawText(b, kBorder + U(8), kBorder + (U(kTitleH) - kLoupeGlyphHeight * 2 * s_) / 2, kTitle, 2 * s_, 0xFFFFFF);
  // The icon: a red disc with a white cross, or a blue one with a white "i".
  const int ix = kBorder + U(kPad), iy = kBorder + U(kTitleH + kPad), icon = U(kIcon);
  b.SetPenColor(FromPixel(information_ ? 0x2060C0 : 0xD03030));
  b.SetBrushColor(FromPixel(information_ ? 0x2060C0 : 0xD03030));
  b.Ellipse(ix, iy, ix + icon, iy + icon, s_);
  if (information_) {
    b.Fill(ix + icon / 2 - U(2), iy + U(7), ix + icon / 2 + U(2), iy + U(11), 0xFFFFFF);
    b.Fill(ix + icon / 2 - U(2), iy + U(13), ix + icon / 2 + U(2), iy + U(25), 0xFFFFFF);
  } else {
    for (int t = U(10); t < icon - U(10); ++t)
      for (int d = -U(1); d <= U(1); ++d) {
        b.Fill(ix + t + d, iy + t, ix + t + d + 1, iy + t + 1, 0xFFFFFF);
        b.Fill(ix + icon - 1 - t + d, iy + t, ix + icon - t + d, iy + t + 1, 0xFFFFFF);
      }
  }
  // The text, in its columns.
  const int lineH = (kLoupeGlyphHeight + 3) * font_;
  int top = U(kTitleH + kPad);
  if (text_.LineCount * lineH < U(kIcon)) top += (U(kIcon) - text_.LineCount * lineH) / 2;
  int tx = U(kPad + kIcon + kPad);
  for (const auto& column : text_.Columns) {
    int ty = top;
    for (const auto& l : column) {
      DrawText(b, kBorder + tx, kBorder + ty, l, font_, 0x000000);
      ty += lineH;
    }
    tx += text_.ColumnWidth + U(kPad);
  }
  // The OK button.
  fill(0x0078D7, buttonX_, buttonY_, U(kButtonW), U(kButtonH));
  fill(pressedInButton_ ? 0xCCE4F7 : 0xE1E1E1, buttonX_ + s_, buttonY_ + s_, U(kButtonW) - 2 * s_, U(kButtonH) - 2 * s_);
  const int okF = 2 * s_;
  DrawText(b, kBorder + buttonX_ + (U(kButtonW) - LineWidth("OK", okF)) / 2,
           kBorder + buttonY_ + (U(kButtonH) - kLoupeGlyphHeight * okF) / 2, "OK", okF, 0x000000);
  w_.Show(w_.boxSurface, b.Pixels(), b.Width(), b.Height());
}

bool WaylandBox::InButton(TPoint p) const {
  const int x = p.X - kBorder, y = p.Y - kBorder;
  return x >= buttonX_ && x < buttonX_ + U(kButtonW) && y >= buttonY_ && y < buttonY_ + U(kButtonH);
}

void WaylandBox::Key(std::uint16_t key) {
  if (key == vk::Return || key == vk::Space || key == vk::Escape) done_ = true;
}

void WaylandBox::Button(TPoint pixel, bool down) {
  const TPoint local{pixel.X - w_.boxSurface.eventOrigin.X, pixel.Y - w_.boxSurface.eventOrigin.Y};
  if (down) {
    pressedInButton_ = InButton(local);
    moving_ = !pressedInButton_ && local.Y < kBorder + U(kTitleH);
    grab_ = local;
    if (pressedInButton_) Paint();
    return;
  }
  moving_ = false;
  if (pressedInButton_) {
    pressedInButton_ = false;
    if (InButton(local)) done_ = true;
    else Paint();
  }
}

void WaylandBox::Motion(TPoint pixel) {
  if (!moving_) return;
  WaylandPlatform::State::Surface& s = w_.boxSurface;
  const TPoint at{pixel.X - grab_.X, pixel.Y - grab_.Y};
  w_.Place(s, at, s.w_, s.h_);
  w_.Commit(s);
}

}  // namespace ruler
