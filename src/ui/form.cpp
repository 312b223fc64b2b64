#include "ui/form.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "face/face.h"

namespace ruler {

namespace {
constexpr const char* kSection = "RULER";
}  // namespace

TFMain::TFMain(Platform& platform) : platform_(platform) { FormCreate(); }

TFMain::~TFMain() { FormDestroy(); }

// --- Window properties ---------------------------------------------------

void TFMain::ApplyBounds() { platform_.SetBounds(left_, top_, width_, height_); }

void TFMain::SetLeft(int v) {
  if (v == left_) return;
  left_ = v;
  ApplyBounds();
}

void TFMain::SetTop(int v) {
  if (v == top_) return;
  top_ = v;
  ApplyBounds();
}

void TFMain::SetWidth(int v) {
  if (v == width_) return;
  width_ = v;
  ApplyBounds();
}

void TFMain::SetHeight(int v) {
  if (v == height_) return;
  height_ = v;
  ApplyBounds();
}

void TFMain::SetAlphaBlend(bool on) {
  if (on == alphaBlend_) return;
  alphaBlend_ = on;
  platform_.SetTranslucent(on, kAlphaBlendValue);
}

// --- Life cycle -------------------------------------------------------------

void TFMain::FormCreate() { faceBitmap_ = std::make_unique<TBitmap>(platform_.SysColors()); }

void TFMain::FormShow() {
  ReadSetup();
  if (!platform_.StartTimer(kTimerInterval)) throw std::runtime_error("Not enough timers available");
  timerEnabled_ = true;
}

void TFMain::FormClose() {
  platform_.StopTimer();
  timerEnabled_ = false;
  WriteSetup();
}

void TFMain::FormDestroy() { faceBitmap_.reset(); }

void TFMain::Close() {
  try {
    FormClose();
  } catch (...) {
    // A ruler that cannot save must still close: the failure is reported
    // first, then the application ends (a quit posted before a modal box
    // would end the box at once).
    endAfterReport_ = true;
    throw;
  }
  platform_.Terminate();
}

void TFMain::HandleException(const std::string& message) {
  platform_.CancelMouseCapture();
  platform_.ShowError(ErrorBoxText(message));
  if (endAfterReport_) {
    endAfterReport_ = false;
    platform_.Terminate();
  }
}

// --- Face -----------------------------------------------------------------------

void TFMain::View() {
  S.ClampLength(platform_.PrimaryScreenSize());
  const TSize size = S.WindowSize();
  SetWidth(size.Width);
  SetHeight(size.Height);
  std::string caption = std::string(kTitle) + " (" + std::to_string(S.RulerLength) + " pixels)";
  if (caption != caption_) {
    caption_ = std::move(caption);
    platform_.SetCaption(caption_);
  }
  const TPoint P = platform_.GetCursorPos();
  const TColor C = platform_.GetPixel(P);
  PaintFace(*faceBitmap_, S, {{width_, height_}, P, C});
}

void TFMain::FormPaint() {
  View();
  platform_.Present(*faceBitmap_);
}

// --- Settings ---------------------------------------------------------------

std::string TFMain::IniPath() { return IniPathFor(platform_.ExePath()); }

void TFMain::ReadSetup() {
  // Only the section is kept, so a huge file costs one pass and no memory.
  IniSectionCollector section(kSection);
  platform_.ReadSettingsChunks(IniPath(), [&](std::string_view chunk) { return section.Feed(chunk); });
  const IniDocument ini(section.Finish());
  const TSize screen = platform_.PrimaryScreenSize();
  SetLeft(ini.GetInt(kSection, "Left", screen.Width / 2 - 160));
  SetTop(ini.GetInt(kSection, "Top", screen.Height / 2 - 40));
  S.RulerLength = ini.GetInt(kSection, "width", kDefaultLength);
  S.Orient = ini.GetBool(kSection, "orient", kDefaultOrient);
  S.Horizon = ini.GetBool(kSection, "horizon", kDefaultHorizon);
  SetAlphaBlend(ini.GetBool(kSection, "blend", kDefaultAlphaBlend));
  S.BgColor = ini.GetInt(kSection, "bgcolor", kDefaultBgColor);
}

void TFMain::WriteSetup() {
  const std::string path = IniPath();
  // The file is rewritten whole, so what else it holds must be read first;
  // a file that exists but cannot be read is left alone rather than lost.
  std::string old;
  files::ReadResult read = platform_.ReadSettings(path, old);
  if (read == files::ReadResult::Failed) throw std::runtime_error("Unable to write to " + path);
  if (read == files::ReadResult::Missing) old.clear();
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  const std::string text = IniDocument(std::move(old)).WithSection(
      kSection, {{"Left", std::to_string(left_)},
                 {"Top", std::to_string(top_)},
                 {"width", std::to_string(S.RulerLength)},
                 {"orient", flag(S.Orient)},
                 {"horizon", flag(S.Horizon)},
                 {"blend", flag(alphaBlend_)},
                 {"bgcolor", std::to_string(S.BgColor)}});
  std::string why;
  if (!platform_.WriteSettings(path, text, why)) throw std::runtime_error("Unable to write to " + path);
}

// --- Input ------------------------------------------------------------------------

void TFMain::FormKeyDown(std::uint16_t Key, TShiftState Shift) {
  if (Shift == 0) {
    if (Key == vk::Left) SetLeft(left_ - 1);
    if (Key == vk::Right) SetLeft(left_ + 1);
    if (Key == vk::Up) SetTop(top_ - 1);
    if (Key == vk::Down) SetTop(top_ + 1);
  } else if (Shift == ssShift) {
    if (Key == vk::Left || Key == vk::Up) {
      S.ChangeLength(-1);
      FormPaint();
    }
    if (Key == vk::Right || Key == vk::Down) {
      S.ChangeLength(1);
      FormPaint();
    }
  } else if (Shift == ssCtrl) {
    // Every key with Ctrl alone re-sets the cursor; the arrows move it a pixel.
    TPoint P = platform_.GetCursorPos();
    if (Key == vk::Left) --P.X;
    if (Key == vk::Right) ++P.X;
    if (Key == vk::Up) --P.Y;
    if (Key == vk::Down) ++P.Y;
    platform_.SetCursorPos(P);
  }
}

void TFMain::FormKeyUp(std::uint16_t Key, TShiftState) {
  if (Key == vk::Escape) Close();
  if (Key == vk::Space) {
    S.FlipScale();
    FormPaint();
  }
  if (Key == vk::Return) {
    S.Turn();
    FormPaint();
  }
}

void TFMain::FormMouseDown(TMouseButton Button, TShiftState, int X, int Y) {
  if (Button == TMouseButton::mbLeft) S.BeginDrag(X, Y);
}

void TFMain::FormMouseMove(TShiftState, int X, int Y) {
  if (!S.Dragging) return;
  SetLeft(left_ + X - S.DragX);
  SetTop(top_ + Y - S.DragY);
}

void TFMain::FormMouseUp(TMouseButton Button, TShiftState, int X, int Y) {
  S.EndDrag();
  if (Button == TMouseButton::mbMiddle) SetAlphaBlend(!alphaBlend_);
  if (Button == TMouseButton::mbRight) {
    S.FlipScale();
    FormPaint();
  }
  if (Button == TMouseButton::mbLeft) {
    const TPoint c = GetClosePos(S, *faceBitmap_);
    if (X >= c.X - 6 && X <= c.X + 5 && Y >= c.Y - 6 && Y <= c.Y + 5) Close();
  }
}

void TFMain::FormDblClick() {
  S.Turn();
  FormPaint();
}

void TFMain::FormMouseWheelDown(TShiftState) {
  S.ChangeLength(10);
  FormPaint();
}

void TFMain::FormMouseWheelUp(TShiftState) {
  S.ChangeLength(-10);
  FormPaint();
}

void TFMain::MouseTimerTimer() {
  const TPoint P = platform_.GetCursorPos();
  if (P.X == S.LastCursorX && P.Y == S.LastCursorY) return;
  S.LastCursorX = P.X;
  S.LastCursorY = P.Y;
  FormPaint();
}

}  // namespace ruler
