#include "ui/loupe_view.h"

#include <utility>

#include "face/loupe_face.h"

namespace ruler {

LoupeView::LoupeView(Platform& platform, ScreenSource& screen)
    : platform_(platform),
      screen_(screen), loupeBitmap_(std::make_unique<TBitmap>()), noteBitmap_(std::make_unique<TBitmap>()) {}

// --- The loupe ---------------------------------------------------------------------

void LoupeView::Read(TPoint P, int zoom, int scale, const TRect& monitor, const TMeasure& measure) {
  monitor_ = monitor;
  scale_ = scale;
  measure_ = measure;
  const TRect span = LoupeSpan(zoom, scale_);
  patch_.Area = {P.X + span.Left, P.Y + span.Top, P.X + span.Right, P.Y + span.Bottom};
  // The pointer moved onto where the loupe still stands: it goes to its new
  // place (with its old picture, for a moment) before the screen is read.
  if (shown_ && shown_->Intersects(patch_.Area)) PlaceBeside(P, zoom);
  screen_.ReadScreen(patch_);
  cursor_ = P;
  readAt_ = platform_.Milliseconds();
}

TColor LoupeView::ColourAt(TPoint P) const {
  const std::uint32_t pixel = patch_.At(P);
  return pixel <= 0xFFFFFF ? FromPixel(pixel) : kInvalidColor;
}

void LoupeView::Present(const TLoupe& loupe, TColor panel, const std::string& spacing, TColorFormat format,
                        const std::vector<std::uint32_t>& history) {
  if (!status_.empty() && platform_.Milliseconds() >= statusUntil_) status_.clear();
  LoupeInput in;
  in.patch = &patch_;
  in.cursor = cursor_;
  in.zoom = loupe.Zoom;
  in.scale = scale_;
  in.anchor = loupe.Anchor;
  in.panel = panel;
  // A status longer than a line of the panel is said by the note instead.
  in.status = FitsLoupePanel(status_) ? status_ : std::string();
  in.measure = measure_;
  in.spacing = spacing;
  in.format = format;
  in.history = history;
  PaintLoupe(*loupeBitmap_, in, platform_.SysColors());
  PlaceBeside(cursor_, loupe.Zoom);
}

void LoupeView::PlaceBeside(TPoint P, int zoom) {
  const TSize size{loupeBitmap_->Width(), loupeBitmap_->Height()};
  const TPoint at = PlaceLoupe(P, size, LoupeClearance(zoom, scale_), monitor_);
  platform_.ShowOverlay(Platform::Overlay::Loupe, at, *loupeBitmap_);
  shown_ = TRect{at.X, at.Y, at.X + size.Width, at.Y + size.Height};
}

void LoupeView::Close() {
  platform_.HideOverlay(Platform::Overlay::Loupe);
  shown_.reset();
}

// --- What it says, and the note ----------------------------------------------------

void LoupeView::Say(std::string text, std::int64_t until) {
  status_ = std::move(text);
  statusUntil_ = until;
}

void LoupeView::ShowNote(const TRect& ruler, const TRect& monitor, int scale, TColor panel) {
  PaintNote(*noteBitmap_, status_, panel, scale, platform_.SysColors());
  const TSize size{noteBitmap_->Width(), noteBitmap_->Height()};
  platform_.ShowOverlay(Platform::Overlay::Note, PlaceNote(ruler, size, kNoteGap * scale, monitor), *noteBitmap_);
  noteShown_ = true;
}

bool LoupeView::HideNote() {
  if (!noteShown_) return false;
  platform_.HideOverlay(Platform::Overlay::Note);
  noteShown_ = false;
  return true;
}

}  // namespace ruler
