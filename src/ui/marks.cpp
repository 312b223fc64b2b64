#include "ui/marks.h"

#include <algorithm>
#include <utility>

#include "face/loupe_face.h"

namespace ruler {

namespace {

constexpr int kDash = 4;           // black and white dashes of this length (scaled), as the spacing's
constexpr int kWindowsPerGuide = 4;  // the line in two pieces, its position, the distance to the next
constexpr int kWindowsPerPin = 2 * MarksTool::kLinesPerPin + 1;
static_assert(MarksTool::kMaxGuides * kWindowsPerGuide <= Platform::kGuideWindows);
static_assert(MarksTool::kMaxPins * kWindowsPerPin <= Platform::kPinWindows);

}  // namespace

// --- Guides ----------------------------------------------------------------------

bool MarksTool::AddGuide(bool horizontal, TPoint P, const TRect& monitor, int scale, const TMeasure& measure) {
  if (GuideCount() >= kMaxGuides) return false;
  guides_.push_back({horizontal, horizontal ? P.Y : P.X, monitor, std::max(scale, 1), measure});
  Layout();
  return true;
}

bool MarksTool::RemoveGuideNear(TPoint P) {
  int best = -1, bestDistance = kGuideReach + 1;
  for (int i = 0; i < GuideCount(); ++i) {
    const Guide& g = guides_[static_cast<size_t>(i)];
    // Only along its length: a guide on another monitor is not near.
    if (g.horizontal ? (P.X < g.monitor.Left || P.X >= g.monitor.Right)
                     : (P.Y < g.monitor.Top || P.Y >= g.monitor.Bottom))
      continue;
    const int p = g.horizontal ? P.Y : P.X;
    const int d = p < g.at ? g.at - p : p >= g.at + g.scale ? p - (g.at + g.scale - 1) : 0;
    if (d < bestDistance) best = i, bestDistance = d;
  }
  if (best < 0) return false;
  guides_.erase(guides_.begin() + best);
  Layout();
  return true;
}

void MarksTool::RemoveGuides() {
  guides_.clear();
  Layout();
}

// --- Pins --------------------------------------------------------------------------

bool MarksTool::AddPin(std::vector<Line> lines, std::string text, TPoint labelAt, int scale) {
  if (PinCount() >= kMaxPins) return false;
  if (lines.size() > static_cast<size_t>(kLinesPerPin)) lines.resize(kLinesPerPin);
  pins_.push_back({std::move(lines), std::move(text), labelAt, std::max(scale, 1)});
  Layout();
  return true;
}

void MarksTool::RemoveLastPin() {
  if (pins_.empty()) return;
  pins_.pop_back();
  Layout();
}

void MarksTool::RemovePins() {
  pins_.clear();
  Layout();
}

std::optional<std::string> MarksTool::LabelTextAt(TPoint P) const {
  for (auto pin = pins_.rbegin(); pin != pins_.rend(); ++pin) {
    const TSize size = NoteSize(pin->text, pin->scale);
    const TRect r{pin->labelAt.X, pin->labelAt.Y, pin->labelAt.X + size.Width, pin->labelAt.Y + size.Height};
    if (!pin->text.empty() && r.Contains(P)) return pin->text;
  }
  return std::nullopt;
}

// --- Showing them --------------------------------------------------------------------

void MarksTool::SetPanel(TColor panel) {
  if (panel == panel_) return;
  panel_ = panel;
  for (Slot& s : shown_)
    if (s.kind == Slot::Label) s.scale = -1;  // shown again in the new colour
  Layout();
}

bool MarksTool::KeepClear(const TRect& area) {
  if (area == clear_) return false;
  clear_ = area;
  changed_ = false;
  if (Any()) Layout();
  return changed_;
}

std::vector<TRect> MarksTool::ShownRects() const {
  std::vector<TRect> out;
  for (const Slot& s : shown_)
    if (s.kind != Slot::Hidden) out.push_back(s.r);
  return out;
}

void MarksTool::Layout() {
  wanted_.assign(std::size(shown_), Slot{});
  for (int i = 0; i < GuideCount(); ++i) {
    const Guide& g = guides_[static_cast<size_t>(i)];
    const TRect& m = g.monitor;
    const int S = g.scale, base = i * kWindowsPerGuide;
    const Line line{g.horizontal ? TRect{m.Left, g.at, m.Right, g.at + S} : TRect{g.at, m.Top, g.at + S, m.Bottom},
                    g.horizontal};
    WantLine(base, line, S);
    // Its position at its far end, beside it.
    const std::string position = (g.horizontal ? "Y " : "X ") + std::to_string(g.at);
    const TSize size = NoteSize(position, S);
    TPoint at = g.horizontal ? TPoint{m.Right - size.Width, g.at + 2 * S} : TPoint{g.at + 2 * S, m.Bottom - size.Height};
    if (g.horizontal && at.Y + size.Height > m.Bottom) at.Y = g.at - S - size.Height;
    if (!g.horizontal && at.X + size.Width > m.Right) at.X = g.at - S - size.Width;
    WantLabel(base + 2, at, position, S);
    // The distance to the next parallel guide on the monitor, both ends counted.
    const Guide* next = nullptr;
    for (const Guide& o : guides_)
      if (o.horizontal == g.horizontal && o.monitor == g.monitor && o.at > g.at && (!next || o.at < next->at))
        next = &o;
    if (!next) continue;
    std::string text = g.measure.Text(next->at - g.at + 1);
    if (g.measure.Unit != TUnit::Pixels) text += " " + std::string(UnitSuffix(g.measure.Unit));
    const TSize dsize = NoteSize(text, S);
    const int middle = (g.at + next->at + S) / 2;
    const TPoint dat = g.horizontal ? TPoint{m.Left + (m.Width() - dsize.Width) / 2, middle - dsize.Height / 2}
                                    : TPoint{middle - dsize.Width / 2, m.Top + (m.Height() - dsize.Height) / 2};
    WantLabel(base + 3, dat, text, S);
  }
  for (int i = 0; i < PinCount(); ++i) {
    const Pin& p = pins_[static_cast<size_t>(i)];
    const int base = Platform::kGuideWindows + i * kWindowsPerPin;
    for (size_t l = 0; l < p.lines.size(); ++l) WantLine(base + 2 * static_cast<int>(l), p.lines[l], p.scale);
    if (!p.text.empty()) WantLabel(base + 2 * kLinesPerPin, p.labelAt, p.text, p.scale);
  }
  for (size_t i = 0; i < std::size(shown_); ++i) Want(static_cast<int>(i), wanted_[i]);
}

void MarksTool::WantLine(int window, const Line& line, int scale) {
  const TRect& r = line.r;
  TRect a = r, b{};
  if (r.Intersects(clear_)) {
    // Cut in two round what is read.
    if (line.across) {
      a = {r.Left, r.Top, std::min(r.Right, clear_.Left), r.Bottom};
      b = {std::max(r.Left, clear_.Right), r.Top, r.Right, r.Bottom};
    } else {
      a = {r.Left, r.Top, r.Right, std::min(r.Bottom, clear_.Top)};
      b = {r.Left, std::max(r.Top, clear_.Bottom), r.Right, r.Bottom};
    }
  }
  const Slot::Kind kind = line.across ? Slot::LineAcross : Slot::LineDown;
  if (!a.Empty()) wanted_[static_cast<size_t>(window)] = {kind, a, {}, scale};
  if (!b.Empty()) wanted_[static_cast<size_t>(window) + 1] = {kind, b, {}, scale};
}

void MarksTool::WantLabel(int window, TPoint at, const std::string& text, int scale) {
  const TSize size = NoteSize(text, scale);
  const TRect r{at.X, at.Y, at.X + size.Width, at.Y + size.Height};
  if (r.Intersects(clear_)) return;  // away while the pointer is over it
  wanted_[static_cast<size_t>(window)] = {Slot::Label, r, text, scale};
}

void MarksTool::Want(int window, const Slot& slot) {
  Slot& shown = shown_[window];
  if (shown == slot) return;
  changed_ = true;
  const auto which = static_cast<Platform::Overlay>(static_cast<int>(Platform::Overlay::GuideFirst) + window);
  if (slot.kind == Slot::Hidden) {
    platform_.HideOverlay(which);
    shown = slot;
    return;
  }
  const TRect& r = slot.r;
  if (slot.kind == Slot::Label) {
    PaintNote(picture_, slot.text, panel_, slot.scale, platform_.SysColors());
  } else {
    picture_.SetSize(r.Width(), r.Height());
    // Counted from the screen's origin, so that the two pieces of a cut line
    // and a line's every window agree.
    const int dash = kDash * slot.scale;
    const bool across = slot.kind == Slot::LineAcross;
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < r.Width(); ++x) {
        const int along = (across ? r.Left + x : r.Top + y) + (1 << 24);
        picture_.Put(x, y, (along / dash) % 2 ? 0xFFFFFF : 0x000000);
      }
  }
  platform_.ShowOverlay(which, {r.Left, r.Top}, picture_);
  shown = slot;
}

}  // namespace ruler
