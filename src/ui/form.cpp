#include "ui/form.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/saved_settings.h"
#include "core/settings.h"
#include "core/tr.h"
#include "face/face.h"
#include "face/loupe_face.h"  // the copied colour's text
#include "ui/key_table.h"

namespace ruler {

TFMain::TFMain(Platform& platform, SettingsStore& settings) : platform_(platform), settings_(settings) {
  FormCreate();
}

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

void TFMain::FormCreate() {
  faceBitmap_ = std::make_unique<TBitmap>();
}

void TFMain::FormShow() {
  ReadSetup();
  if (!platform_.StartTimer(kTimerInterval)) throw std::runtime_error("Not enough timers available");
  timerEnabled_ = true;
  StartGlobalKeys();
}

void TFMain::FormClose() {
  platform_.StopTimer();
  timerEnabled_ = false;
  if (loupe.Visible) loupeAndNote_.Close();
  loupeAndNote_.HideNote();
  spacing_.SetOn(false);
  frozen_.End();
  marks_.RemoveGuides();  // they last for the run
  marks_.RemovePins();
  WriteSetup();
}

void TFMain::FormDestroy() {
  faceBitmap_.reset();
}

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

std::string ErrorBoxText(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

void TFMain::HandleException(const std::string& message) {
  UpdateRestingTick();  // for what the handler did before it failed, while the box shows
  platform_.CancelMouseCapture();
  platform_.ShowError(ErrorBoxText(message));
  if (endAfterReport_) {
    endAfterReport_ = false;
    platform_.Terminate();
  }
}

// --- Face -----------------------------------------------------------------------

void TFMain::View(TPoint P) {
  state.ClampLength(platform_.PrimaryScreenSize());
  // The monitor of the top-left corner decides the face's scale and how it counts.
  measure_ = MeasureFor(platform_.MonitorAt({left_, top_}));
  if (measure_.Scale != textScale_) {
    textScale_ = measure_.Scale;
    platform_.SetTextScale(textScale_);
  }
  const TSize size = state.WindowSize(measure_.Scale);
  SetWidth(size.Width);
  SetHeight(size.Height);
  std::string caption = std::string(kTitle) + " (" + std::to_string(state.RulerLength) + " pixels)";
  if (caption != caption_) {
    caption_ = std::move(caption);
    platform_.SetCaption(caption_);
  }
  if (loupe.Visible) {
    // One read of the screen serves the loupe and the face's colour.
    ReadLoupePatch(P);
    PaintFaceWith(P, loupeAndNote_.ColourAt(P));
  } else {
    ClearMarksFor(AroundPixel(P));
    PaintFaceWith(P, frozen_.GetPixel(P));
  }
}

void TFMain::PaintFaceWith(TPoint P, TColor C) {
  faceColour_ = C;
  facePoint_ = P;
  facePainter_.Paint(*faceBitmap_, state, {{width_, height_}, P, C, measure_, frozen_.On()}, platform_.SysColors());
}

void TFMain::PresentFace() {
  platform_.Present(*faceBitmap_);
  faceBitmap_->Taken();
}

void TFMain::FormPaint() { PaintAt(platform_.GetCursorPos()); }

void TFMain::PaintAt(TPoint P) {
  View(P);
  PresentFace();
  if (loupe.Visible) PresentLoupe();
  if (firstStart_) {
    firstStart_ = false;
    Say(Tr("KEYS AFTER A CLICK ON IT. F1 HELP"), kFirstStartNoteMs);
  }
  if (!painted_ && !globalKeysNote_.empty()) Say(globalKeysNote_, kFirstStartNoteMs);
  painted_ = true;
}

// --- Settings ---------------------------------------------------------------

void TFMain::ReadSetup() {
  const std::string section = settings_.LoadSection(kSettingsSection);
  // Never saved before: the first frame says where the help is.
  firstStart_ = section.empty();
  const SavedSettings v = SavedSettings::FromIni(section, platform_.PrimaryScreenSize());
  state.RulerLength = v.RulerLength;
  state.Orient = v.Orient;
  state.Horizon = v.Horizon;
  SetAlphaBlend(v.AlphaBlend);
  state.BgColor = v.BgColor;
  loupe.Visible = v.LoupeOn;
  loupe.Zoom = v.LoupeZoom;
  unit_ = v.Unit;
  forcedScale_ = v.Scale;
  spacing_.rule = {v.Tolerance, v.PerChannel};
  colorFormat_ = v.ColorFormat;
  marks_.SetPanel(v.BgColor);
  {
    const std::optional<std::string> h =
        IniDocument(settings_.LoadSection(kColorsSection)).Get(kColorsSection, kHistoryKey);
    historyInFile_ = h.has_value();
    history_ = ColourHistory::FromKey(h.value_or(""));
  }
  globalKeys_ = GlobalKeySettings::FromIni(section);
  calibrations_.Read(settings_.LoadSection(kCalibrationSection));
  if (const std::string_view own = platform_.OwnSection(); !own.empty())
    platform_.LoadOwnSection(settings_.LoadSection(own));
  // A place no monitor shows any more (one unplugged since) starts on the
  // nearest one; the file keeps the old place until the next save.
  TRulerState shown = state;
  shown.ClampLength(platform_.PrimaryScreenSize());
  const TPoint at = StartPlace({v.Left, v.Top}, shown.WindowSize(ScaleOn(platform_.MonitorAt({v.Left, v.Top}))),
                               platform_.MonitorBounds());
  SetLeft(at.X);
  SetTop(at.Y);
}

void TFMain::WriteSetup() {
  // The file is rewritten whole, so what else it holds is read first; a file
  // that exists but cannot be read is left alone rather than lost. The box
  // names the file, and gives the system's reason on a line of its own.
  const SavedSettings v{left_,         top_,          state.RulerLength, state.Orient, state.Horizon,
                        alphaBlend_,   state.BgColor, loupe.Visible,     loupe.Zoom,   unit_,
                        forcedScale_,  spacing_.rule.Tolerance, spacing_.rule.PerChannel, colorFormat_};
  std::string old, why;
  if (!settings_.LoadAll(old, why)) CannotSave(why);
  std::string text = v.ToIni(std::move(old));
  if (const Platform::Keys own = platform_.OwnKeys(); !own.empty())
    text = IniDocument(std::move(text)).WithSection(platform_.OwnSection(), own);
  if (!history_.Empty() || historyInFile_)
    text = IniDocument(std::move(text)).WithSection(kColorsSection, {{std::string(kHistoryKey), history_.Key()}});
  // Only the calibrations made or forgotten this run: another ruler's stay.
  text = calibrations_.WriteTo(std::move(text));
  if (!settings_.SaveAll(text, why)) CannotSave(why);
  saveFailed_ = false;
}

void TFMain::CannotSave(const std::string& why) {
  saveFailed_ = true;
  std::string text = ErrorBoxText("Unable to write to " + settings_.Path());
  if (!why.empty()) text += "\n" + why;
  throw std::runtime_error(text);
}

// --- Input ------------------------------------------------------------------------

void TFMain::FormKeyDown(std::uint16_t Key, TShiftState Shift) {
  if (Shift == 0) {
    // 32-bit arithmetic that wraps, as the ruler's integers always have.
    if (Key == vk::Left) SetLeft(WrapAdd(left_, -1));
    if (Key == vk::Right) SetLeft(WrapAdd(left_, 1));
    if (Key == vk::Up) SetTop(WrapAdd(top_, -1));
    if (Key == vk::Down) SetTop(WrapAdd(top_, 1));
    if (Key == vk::Left || Key == vk::Right || Key == vk::Up || Key == vk::Down) {
      FollowMonitor();
      LookUnderPointer();  // the pointer may have been over the ruler, and no longer is
    }
  } else if (Shift == ssShift) {
    if (Key == vk::Left || Key == vk::Up) {
      state.ChangeLength(-1);
      FormPaint();
    }
    if (Key == vk::Right || Key == vk::Down) {
      state.ChangeLength(1);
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
  // The additions, on keys the ruler itself leaves free.
  if (const KeyRow* row = FindKey(Key, Shift)) row->action(*this);
}

void TFMain::FormKeyUp(std::uint16_t Key, TShiftState) {
  if (Key == vk::Escape) {
    if (spacing_.On()) ToggleSpacing();  // Esc ends the spacing first, then the frozen screen
    else if (frozen_.On()) ToggleFreeze();
    else Close();
  }
  if (Key == vk::Space) {
    state.FlipScale();
    FormPaint();
  }
  if (Key == vk::Return) {
    state.Turn();
    FormPaint();
  }
}

void TFMain::FormMouseDown(TMouseButton Button, TShiftState, int X, int Y) {
  if (Button == TMouseButton::mbLeft) state.BeginDrag(X, Y);
}

void TFMain::FormMouseMove(TShiftState, int X, int Y) {
  if (!state.Dragging) return;
  SetLeft(WrapSub(WrapAdd(left_, X), state.DragX));
  SetTop(WrapSub(WrapAdd(top_, Y), state.DragY));
  FollowMonitor();
}

void TFMain::FormMouseUp(TMouseButton Button, TShiftState, int X, int Y) {
  state.EndDrag();
  if (Button == TMouseButton::mbMiddle) SetAlphaBlend(!alphaBlend_);
  if (Button == TMouseButton::mbRight) {
    state.FlipScale();
    FormPaint();
  }
  if (Button == TMouseButton::mbLeft) {
    if (OnCloseMark(GetClosePos(state, *faceBitmap_, measure_.Scale), X, Y, measure_.Scale)) Close();
  }
}

void TFMain::FormDblClick() {
  state.Turn();
  FormPaint();
}

void TFMain::FormMouseWheelDown(TShiftState) {
  state.ChangeLength(10);
  FormPaint();
}

void TFMain::FormMouseWheelUp(TShiftState) {
  state.ChangeLength(-10);
  FormPaint();
}

// --- Additions ---------------------------------------------------------------------

void TFMain::CopyColour() {
  // Over a pin's label Ctrl+C copies what it says.
  if (const auto pinned = marks_.LabelTextAt(platform_.GetCursorPos())) {
    platform_.CopyText(*pinned);
    Say(Fill(TrIn("pin", "COPIED %s"), {*pinned}));
    return;
  }
  if (spacing_.On()) {
    // In the spacing mode Ctrl+C copies what its label says.
    const std::string text = spacing_.Text();
    if (!text.empty()) platform_.CopyText(text);
    spacing_.Say(text.empty() ? Tr("NOTHING TO COPY") : Fill(TrIn("spacing", "COPIED %s"), {text}),
                 platform_.Milliseconds() + kStatusShownMs);
    return;
  }
  // With the loupe open the copy is what the face and the loupe show, read
  // afresh (the loupe moved out of the way if the pointer went onto it).
  TColor c;
  if (loupe.Visible) {
    FormPaint();
    c = faceColour_;
  } else {
    const TPoint P = platform_.GetCursorPos();
    ClearMarksFor(AroundPixel(P));
    c = frozen_.GetPixel(P);
  }
  if (c == kInvalidColor) {
    Say(Tr("NOTHING TO COPY"));  // nothing was read: the clipboard keeps what it had
  } else {
    const std::string text = FormatColour(ToPixel(c), colorFormat_);
    platform_.CopyText(text);
    history_.Add(ToPixel(c));
    Say(Fill(TrIn("colour", "COPIED %s"), {text}));
  }
}

void TFMain::StepColorFormat() {
  colorFormat_ = NextColorFormat(colorFormat_);
  std::string name(ColorFormatKey(colorFormat_));
  for (char& ch : name) ch = static_cast<char>(ch - 'a' + 'A');
  Say(Fill(Tr("FORMAT %s"), {name}));
}

void TFMain::CopyHistory() {
  if (history_.Empty()) {
    Say(Tr("NO COLOURS COPIED YET"));
    return;
  }
  platform_.CopyText(history_.Text(colorFormat_));
  Say(Fill(Tr("COPIED %s COLOURS"), {std::to_string(history_.Colours().size())}));
}

void TFMain::Say(std::string text, int forMs) {
  // In the loupe's panel while it is open; in the note under the ruler while
  // it is closed, or when the text would run off the panel's line.
  const bool fits = FitsLoupePanel(text);
  loupeAndNote_.Say(std::move(text), platform_.Milliseconds() + forMs);
  if (loupe.Visible) PresentLoupe();
  if (!loupe.Visible || !fits) ShowCopyNote();
}

void TFMain::ShowCopyNote() {
  const TRect monitor = platform_.MonitorAt(Rect().Middle()).Bounds;  // the ruler's
  loupeAndNote_.ShowNote(Rect(), monitor, measure_.Scale, state.BgColor);
}

void TFMain::HideCopyNote() {
  loupeAndNote_.HideNote();
}

// --- The loupe ---------------------------------------------------------------------

void TFMain::ReadLoupePatch(TPoint P) {
  // The loupe takes the scale of the monitor it shows, and counts as it does.
  const TMonitorInfo monitor = platform_.MonitorAt(P);
  const int scale = ScaleOn(monitor);
  const TRect span = LoupeSpan(loupe.Zoom, scale);
  ClearMarksFor({P.X + span.Left, P.Y + span.Top, P.X + span.Right, P.Y + span.Bottom});
  loupeAndNote_.Read(P, loupe.Zoom, scale, monitor.Bounds, MeasureFor(monitor, scale));
}

void TFMain::PresentLoupe() {
  std::string spacing;
  if (spacing_.On()) spacing = Fill(Tr("SPACING %s"), {spacing_.Text().empty() ? "-" : spacing_.Text()});
  loupeAndNote_.Present(loupe, state.BgColor, spacing, colorFormat_, history_.Colours());
}

void TFMain::RefreshLoupe() { RefreshLoupe(platform_.GetCursorPos()); }

void TFMain::RefreshLoupe(TPoint P) {
  if (!loupe.Visible) return;
  ReadLoupePatch(P);
  PresentLoupe();
}

void TFMain::OpenLoupe(bool open) {
  if (open == loupe.Visible) return;
  loupe.Visible = open;
  if (open) {
    HideCopyNote();  // the loupe says it from now on
    RefreshLoupe();
  } else {
    loupeAndNote_.Close();
  }
}

void TFMain::ToggleLoupe() { OpenLoupe(!loupe.Visible); }

void TFMain::ZoomLoupe(bool in) {
  if (!loupe.Visible) return;  // the keys belong to the loupe
  loupe.Zoom = in ? NextZoom(loupe.Zoom) : PreviousZoom(loupe.Zoom);
  RefreshLoupe();
}

void TFMain::SetAnchor() {
  loupe.Anchor = platform_.GetCursorPos();
  if (loupe.Visible) RefreshLoupe();
  else OpenLoupe(true);
}

void TFMain::RemoveAnchor() {
  loupe.Anchor.reset();
  RefreshLoupe();
}

// --- Units and scale --------------------------------------------------------------

int TFMain::ScaleOn(const TMonitorInfo& m) const { return forcedScale_ ? forcedScale_ : std::max(m.Scale, 1); }

std::optional<double> TFMain::CalibrationOf(const TMonitorInfo& m) {
  return calibrations_.Of(CalibrationKey(m.Id));
}

TMeasure TFMain::MeasureFor(const TMonitorInfo& m, int scale) {
  return ruler::MeasureOn(m, unit_, IsLength(unit_) ? CalibrationOf(m) : std::nullopt, scale ? scale : ScaleOn(m));
}

void TFMain::FollowMonitor() {
  if (!(MeasureFor(platform_.MonitorAt({left_, top_})) == measure_)) FormPaint();
}

void TFMain::RemeasureMarks() {
  if (marks_.Any())
    marks_.Remeasure([&](const TRect& m) { return MeasureFor(platform_.MonitorAt({m.Left, m.Top})); });
}

void TFMain::ScreenChanged() {
  // The monitors are others than the picture's: it no longer shows the screen.
  if (frozen_.Outdated()) frozen_.End();
  RemeasureMarks();
  FormPaint();
  if (spacing_.On()) LookForSpacing();  // what it found may have been unreadable, or elsewhere
}

void TFMain::StepUnit(bool forward) {
  unit_ = forward ? NextUnit(unit_) : PreviousUnit(unit_);
  RemeasureMarks();
  FormPaint();
}

void TFMain::Calibrate() {
  const auto length = CalibrationLength(unit_);
  if (!length) {
    Say(Tr("CALIBRATE IN MM, CM OR IN"));
    return;
  }
  const TMonitorInfo m = platform_.MonitorAt({left_, top_});
  const auto ppi = CalibratedPixelsPerInch(state.RulerLength, length->Inches, m.PhysicalPerPoint);
  if (!ppi) {
    // Under 20 or over 2000 pixels to the inch: not a screen.
    const bool tooShort = state.RulerLength * m.PhysicalPerPoint / length->Inches < 20;
    Say(Fill(tooShort ? Tr("TOO SHORT FOR %s") : Tr("TOO LONG FOR %s"), {length->Text}));
    return;
  }
  const std::string key = CalibrationKey(m.Id);
  const TMeasure before = MeasureFor(m);
  if (before.Source == TDensitySource::System || before.Source == TDensitySource::Calibrated) {
    const int change = CalibrationChangePercent(*ppi, before.PixelsPerInch);
    const std::int64_t now = platform_.Milliseconds();
    const bool asked = calibrationAsked_ && calibrationAsked_->key == key && calibrationAsked_->pixelsPerInch == *ppi &&
                       now < calibrationAsked_->until;
    if (std::abs(change) > kCalibrationCheckPercent && !asked) {
      // Far from what the system or the last calibration says: more likely
      // the ruler was not brought to the length first. Asked once more.
      calibrationAsked_ = CalibrationAsked{key, *ppi, now + kCalibrationAskMs};
      const std::string unit = length->Text.substr(length->Text.find(' ') + 1);
      const std::string percent = std::to_string(std::abs(change)) + " %";
      Say(Fill(change > 0 ? Tr("1 %s WILL BE %s LONGER: CTRL+U AGAIN") : Tr("1 %s WILL BE %s SHORTER: CTRL+U AGAIN"),
               {unit, percent}),
          kCalibrationAskMs);
      return;
    }
  }
  calibrationAsked_.reset();
  calibrations_.Set(key, *ppi);
  RemeasureMarks();
  FormPaint();
  Say(Fill(Tr("CALIBRATED: %s"), {length->Text}));
}

void TFMain::ForgetCalibration() {
  const TMonitorInfo m = platform_.MonitorAt({left_, top_});
  const bool had = CalibrationOf(m).has_value();
  calibrationAsked_.reset();  // a Ctrl+U again is weighed against the system's size
  calibrations_.Forget(CalibrationKey(m.Id));
  RemeasureMarks();
  FormPaint();
  Say(had ? Tr("CALIBRATION FORGOTTEN") : Tr("NOT CALIBRATED"));
}

std::string TFMain::HelpText() {
  std::string text;
  for (int i = 0; i < kKeyRowCount; ++i) {
    const char* line = kKeyRows[i].help;
    if (!line) continue;  // a key the line above says
    if (i) text += '\n';
    text += *line ? Tr(line) : "";
  }
  return text;
}

void TFMain::ShowHelp() {
  const std::string note = platform_.HelpNote();
  const std::string text = HelpText() + ("\n" + GlobalKeysHelp());
  platform_.ShowInformation(note.empty() ? text : text + "\n" + note);
}

void TFMain::MouseTimerTimer() {
  if (loupeAndNote_.NoteShown() && platform_.Milliseconds() >= loupeAndNote_.SayingUntil()) HideCopyNote();
  spacing_.Expire(platform_.Milliseconds());
  const TPoint P = platform_.GetCursorPos();
  if (P.X == state.LastCursorX && P.Y == state.LastCursorY) {
    // Once at rest the spacing looks once more: a window of its own that it
    // took away as the pointer moved has let what lay under it repaint.
    if (spacing_.On() && !spacingSettled_) {
      spacingSettled_ = true;
      LookForSpacing(P);
    }
    // A mark moved off the pointer a moment ago: its pixel once the screen shows the move.
    if (marksMovedAt_ >= 0) {
      if (platform_.Milliseconds() - marksMovedAt_ >= kMarksSettleMs) {
        marksMovedAt_ = -1;
      } else if (!loupe.Visible && faceColour_ == kInvalidColor) {
        if (const TColor c = frozen_.GetPixel(P); c != kInvalidColor) {
          PaintFaceWith(P, c);
          PresentFace();
        }
      }
    }
    // The pointer rests; what lies under it may still change.
    if (loupe.Visible &&
        platform_.Milliseconds() - loupeAndNote_.ReadAt() >= kLoupeRestingRefreshMs - kTimerInterval / 2) {
      RefreshLoupe(P);
      // The face agrees with the loupe: a window that repainted late where
      // the loupe stood, or a colour that changed, shows on both.
      if (const TColor c = loupeAndNote_.ColourAt(loupeAndNote_.Cursor()); c != faceColour_) {
        PaintFaceWith(loupeAndNote_.Cursor(), c);
        PresentFace();
      }
    }
    return;
  }
  state.LastCursorX = P.X;
  state.LastCursorY = P.Y;
  if (spacing_.On()) {
    spacingSettled_ = false;
    LookForSpacing(P);
  }
  PaintAt(P);  // the pointer is read once a tick
}

// --- Guides and pins -------------------------------------------------------------------

// The pixel the face reads.
TRect TFMain::AroundPixel(TPoint P) { return {P.X, P.Y, P.X + 1, P.Y + 1}; }

void TFMain::ClearMarksFor(const TRect& area) {
  if (frozen_.On()) return;  // the picture has none of them in it
  if (!marks_.KeepClear(area)) return;
  marksMovedAt_ = platform_.Milliseconds();
}

void TFMain::AddGuide(bool horizontal) {
  const TPoint P = platform_.GetCursorPos();
  const TMonitorInfo m = platform_.MonitorAt(P);
  if (!marks_.AddGuide(horizontal, P, m.Bounds, ScaleOn(m), MeasureFor(m))) Say(Tr("AT MOST 16 GUIDES"));
}

void TFMain::RemoveGuide() {
  if (!marks_.RemoveGuideNear(platform_.GetCursorPos())) Say(Tr("NO GUIDE AT THE POINTER"));
}

void TFMain::RemoveGuides() { marks_.RemoveGuides(); }

void TFMain::Pin() {
  if (marks_.PinCount() >= MarksTool::kMaxPins) {
    Say(Tr("AT MOST 16 PINS"));
    return;
  }
  const TPoint P = platform_.GetCursorPos();
  const TMonitorInfo monitor = platform_.MonitorAt(P);
  const TRect& mb = monitor.Bounds;
  const int S = ScaleOn(monitor);
  std::vector<MarksTool::Line> lines;
  // The label below and right of `at`, or on the other side near the monitor's edges.
  auto place = [&](const std::string& text, TPoint at, TPoint flipTo) {
    const TSize size = NoteSize(text, S);
    if (at.X + size.Width > mb.Right) at.X = flipTo.X - size.Width;
    if (at.Y + size.Height > mb.Bottom) at.Y = flipTo.Y - size.Height;
    return at;
  };
  if (spacing_.On() && !spacing_.Text().empty()) {
    // The spacing as it shows: its lines and its label where they stand.
    for (const auto& [r, across] : spacing_.Lines()) lines.push_back({r, across});
    const TRect label = spacing_.LabelRect();
    const TPoint at = label.Width() > 0 ? TPoint{label.Left, label.Top} : TPoint{P.X + 16 * S, P.Y + 16 * S};
    marks_.AddPin(std::move(lines), spacing_.Text(), at, S);
    return;
  }
  const TMeasure u = MeasureFor(monitor);
  if (loupe.Anchor) {
    // The box from the anchor to the pointer, both ends in it, outlined just outside.
    const TPoint a = *loupe.Anchor;
    const TRect b{std::min(a.X, P.X), std::min(a.Y, P.Y), std::max(a.X, P.X) + 1, std::max(a.Y, P.Y) + 1};
    lines = {{{b.Left - S, b.Top - S, b.Right + S, b.Top}, true},
             {{b.Left - S, b.Bottom, b.Right + S, b.Bottom + S}, true},
             {{b.Left - S, b.Top, b.Left, b.Bottom}, false},
             {{b.Right, b.Top, b.Right + S, b.Bottom}, false}};
    const std::string text = u.Text(b.Width()) + " x " + u.Text(b.Height()) + " " + std::string(UnitSuffix(u.Unit));
    marks_.AddPin(std::move(lines), text, place(text, {b.Left - S, b.Bottom + 3 * S}, {b.Right + S, b.Top - 3 * S}), S);
    return;
  }
  // A cross round the pointer's pixel, which it leaves free, and the position.
  lines = {{{P.X - 7 * S, P.Y, P.X - S, P.Y + S}, true},
           {{P.X + S + 1, P.Y, P.X + 7 * S + 1, P.Y + S}, true},
           {{P.X, P.Y - 7 * S, P.X + S, P.Y - S}, false},
           {{P.X, P.Y + S + 1, P.X + S, P.Y + 7 * S + 1}, false}};
  const std::string text = PositionLine(P);
  marks_.AddPin(std::move(lines), text, place(text, {P.X + 8 * S, P.Y + 8 * S}, {P.X - 8 * S, P.Y - 8 * S}), S);
}

void TFMain::Unpin() { marks_.RemoveLastPin(); }

void TFMain::UnpinAll() { marks_.RemovePins(); }

void TFMain::LookUnderPointer() {
  // Not before the first frame, nor while the open loupe's own look (every
  // kLoupeRestingRefreshMs) keeps the face in step with it.
  if (!timerEnabled_ || faceBitmap_->Width() == 0 || loupe.Visible) return;
  const TColor c = frozen_.GetPixel(facePoint_);
  if (c == faceColour_) return;
  PaintFaceWith(facePoint_, c);
  PresentFace();
}

// --- Spacing -------------------------------------------------------------------------

void TFMain::LookForSpacing() { LookForSpacing(platform_.GetCursorPos()); }

void TFMain::LookForSpacing(TPoint P) {
  const TMonitorInfo monitor = platform_.MonitorAt(P);
  SpacingTool::Around around;
  around.face = Rect();
  if (loupe.Visible && loupeAndNote_.Shown()) around.loupe = *loupeAndNote_.Shown();
  around.monitor = monitor.Bounds;
  around.measure = MeasureFor(monitor);
  around.panel = state.BgColor;
  around.marks = marks_.ShownRects();
  around.oursInReads = !frozen_.On();
  spacing_.Look(P, around);
}

void TFMain::ToggleSpacing() {
  spacing_.SetOn(!spacing_.On());
  if (spacing_.On()) {
    HideCopyNote();  // the spacing's label says what Ctrl+C did from now on
    LookForSpacing();
    spacingSettled_ = true;
  }
  if (loupe.Visible) RefreshLoupe();
}

void TFMain::ToggleFreeze() {
  if (frozen_.On()) {
    frozen_.End();
  } else if (std::string why; !frozen_.Start(why)) {
    platform_.LogLine("ruler: cannot freeze the screen: " + why);
    Say(Tr("CANNOT FREEZE THE SCREEN"));
    return;
  }
  // Everything shown is read again: from the picture, or from the live screen.
  FormPaint();
  if (spacing_.On()) LookForSpacing();
}

void TFMain::TogglePerChannel() {
  if (!spacing_.On()) return;  // the keys belong to the spacing
  spacing_.rule.PerChannel = !spacing_.rule.PerChannel;
  ChangeTolerance(0);
}

void TFMain::ChangeTolerance(int by) {
  if (!spacing_.On()) return;
  spacing_.rule.Tolerance = std::clamp(spacing_.rule.Tolerance + by, 0, kMaxTolerance);
  LookForSpacing();
  spacing_.Say(Fill(spacing_.rule.PerChannel ? Tr("TOLERANCE %s PER CHANNEL") : Tr("TOLERANCE %s"),
                    {std::to_string(spacing_.rule.Tolerance)}),
               platform_.Milliseconds() + kStatusShownMs);
  if (loupe.Visible) RefreshLoupe();
}

void TFMain::UpdateRestingTick() {
  const bool saying = loupeAndNote_.NoteShown() || spacing_.Saying() || marksMovedAt_ >= 0;
  const int ms = saying ? kNoteTickMs : loupe.Visible ? kLoupeRestingRefreshMs : 0;
  if (ms == restingTickTold_) return;
  restingTickTold_ = ms;
  platform_.SetRestingTick(ms);
}

}  // namespace ruler
