#include "ui/spacing_tool.h"

#include <algorithm>
#include <utility>

#include "core/loupe.h"
#include "face/loupe_face.h"

namespace ruler {

namespace {

constexpr Platform::Overlay kLines[] = {Platform::Overlay::SpacingLeft, Platform::Overlay::SpacingRight,
                                        Platform::Overlay::SpacingUp, Platform::Overlay::SpacingDown};
constexpr int kLineOffset = 2;   // the lines stand this far from the pointer's row and column (scaled)
constexpr int kLabelAway = 16;   // the label's corner from the pointer, past its picture (scaled)
constexpr int kDash = 4;         // black and white dashes of this length (scaled)

int Index(Platform::Overlay o) { return static_cast<int>(o); }

// Marks the pixels of `patch` that lie in `r` as beyond a walk's end.
void Block(ScreenPatch& patch, const TRect& r) {
  if (r.Empty()) return;
  const TRect in = r.Clip(patch.Area);
  for (int y = in.Top; y < in.Bottom; ++y)
    for (int x = in.Left; x < in.Right; ++x)
      patch.Pixels[static_cast<size_t>(y - patch.Area.Top) * patch.Area.Width() + (x - patch.Area.Left)] =
          kPatchOffScreen;
}

}  // namespace

void SpacingTool::SetOn(bool on) {
  on_ = on;
  if (on) return;
  HideAll();
  box_ = {};
  text_.clear();
  status_.clear();
}

void SpacingTool::HideAll() {
  for (Platform::Overlay o : kLines) {
    if (!shown_[Index(o)].Empty()) platform_.HideOverlay(o);
    shown_[Index(o)] = {};
  }
  if (!shown_[Index(Platform::Overlay::SpacingLabel)].Empty()) platform_.HideOverlay(Platform::Overlay::SpacingLabel);
  shown_[Index(Platform::Overlay::SpacingLabel)] = {};
}

void SpacingTool::Look(TPoint P, const Around& around) {
  if (!on_) return;
  at_ = P;
  around_ = around;
  const int S = std::max(around.measure.Scale, 1);
  // Windows of ours that the row or the column would cross go first.
  for (int i = Index(Platform::Overlay::SpacingLeft); around.oursInReads && i <= Index(Platform::Overlay::SpacingLabel); ++i) {
    const TRect& r = shown_[i];
    if (r.Empty() || !((r.Top <= P.Y && P.Y < r.Bottom) || (r.Left <= P.X && P.X < r.Right))) continue;
    platform_.HideOverlay(static_cast<Platform::Overlay>(i));
    shown_[i] = {};
  }
  const TRect& m = around.monitor;
  row_.Area = {m.Left, P.Y, m.Right, P.Y + 1};
  column_.Area = {P.X, m.Top, P.X + 1, m.Bottom};
  screen_.ReadScreen(row_);
  screen_.ReadScreen(column_);
  reads_ += 2;
  if (around.oursInReads) {
    for (const TRect& own : {around.face, around.loupe}) {
      Block(row_, own);
      Block(column_, own);
    }
    for (const TRect& own : around.marks) {
      Block(row_, own);
      Block(column_, own);
    }
  }
  box_ = MeasureSpacing(row_, column_, P, rule);
  if (box_.Empty()) {
    text_.clear();
    HideAll();
    ShowLabel();
    return;
  }
  const TMeasure& u = around.measure;
  text_ = u.Text(box_.Width()) + " x " + u.Text(box_.Height());
  if (u.Unit != TUnit::Pixels) text_ += " " + std::string(UnitSuffix(u.Unit));

  // The lines: S thick, 2S off the pointer's row and column, leaving its
  // column and its row free.
  const int off = kLineOffset * S, t = S;
  const TRect lines[] = {
      {box_.Left, P.Y + off, P.X - off, P.Y + off + t},
      {P.X + off + 1, P.Y + off, box_.Right, P.Y + off + t},
      {P.X + off, box_.Top, P.X + off + t, P.Y - off},
      {P.X + off, P.Y + off + 1, P.X + off + t, box_.Bottom},
  };
  for (int i = 0; i < 4; ++i) {
    const TRect r = lines[i].Clip(m);
    if (r.Empty()) {
      if (!shown_[Index(kLines[i])].Empty()) platform_.HideOverlay(kLines[i]);
      shown_[Index(kLines[i])] = {};
      continue;
    }
    Show(kLines[i], r, i < 2, S);
  }
  ShowLabel();
}

void SpacingTool::Show(Platform::Overlay which, const TRect& r, bool across, int scale) {
  picture_.SetSize(r.Width(), r.Height());
  // Black and white dashes, counted from the screen's origin so that they
  // stay where they are while the line grows or shrinks.
  const int dash = kDash * scale;
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) {
      const int along = (across ? r.Left + x : r.Top + y) + (1 << 24);
      picture_.Put(x, y, (along / dash) % 2 ? 0xFFFFFF : 0x000000);
    }
  platform_.ShowOverlay(which, {r.Left, r.Top}, picture_);
  shown_[Index(which)] = r;
}

void SpacingTool::ShowLabel() {
  const Platform::Overlay label = Platform::Overlay::SpacingLabel;
  const std::string& text = status_.empty() ? text_ : status_;
  if (!on_ || text.empty()) {
    if (!shown_[Index(label)].Empty()) platform_.HideOverlay(label);
    shown_[Index(label)] = {};
    return;
  }
  const int S = std::max(around_.measure.Scale, 1);
  PaintNote(picture_, text, around_.panel, S, platform_.SysColors());
  const TSize size{picture_.Width(), picture_.Height()};
  const int away = kLabelAway * S;
  const TRect& m = around_.monitor;
  TPoint at;
  if (around_.loupe.Empty()) {
    at = PlaceLoupe(at_, size, away, m);  // below and right, flipped at the monitor's edges
  } else {
    // Above and left: the loupe stands below and right.
    at = {at_.X - away - size.Width, at_.Y - away - size.Height};
    if (at.X < m.Left) at.X = at_.X + away;
    if (at.Y < m.Top) at.Y = at_.Y + away;
  }
  platform_.ShowOverlay(label, at, picture_);
  shown_[Index(label)] = {at.X, at.Y, at.X + size.Width, at.Y + size.Height};
}

std::vector<std::pair<TRect, bool>> SpacingTool::Lines() const {
  std::vector<std::pair<TRect, bool>> out;
  for (int i = 0; i < 4; ++i)
    if (!shown_[Index(kLines[i])].Empty()) out.push_back({shown_[Index(kLines[i])], i < 2});
  return out;
}

void SpacingTool::Say(std::string status, std::int64_t until) {
  status_ = std::move(status);
  statusUntil_ = until;
  ShowLabel();
}

bool SpacingTool::Expire(std::int64_t now) {
  if (status_.empty() || now < statusUntil_) return false;
  status_.clear();
  ShowLabel();
  return true;
}

}  // namespace ruler
