// The ruler's one form: its window properties, its handlers and the face it
// paints. It talks to the system only through Platform, and keeps its
// settings in a SettingsStore.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/calibrations.h"
#include "core/color_format.h"
#include "core/global_keys.h"
#include "core/loupe.h"
#include "core/tr.h"
#include "core/ruler_state.h"
#include "core/settings_store.h"
#include "core/units.h"
#include "face/bitmap.h"
#include "face/face.h"
#include "ui/loupe_and_note.h"
#include "ui/marks.h"
#include "ui/measure_mode.h"
#include "ui/platform.h"
#include "ui/spacing_tool.h"

namespace ruler {

// The application title: the caption of error boxes and the start of the window's.
inline constexpr const char* kTitle = "Экранная линейка";
// The window's client size from its creation until the first repaint sizes it.
constexpr int kInitialWidth = 583;
constexpr int kInitialHeight = 77;
constexpr int kTimerInterval = 32;  // ms between cursor polls
// The exit status when the settings could not be saved at the end.
constexpr int kExitNotSaved = 3;
constexpr int kLoupeRestingRefreshMs = 250;  // the open loupe's look at a still screen
constexpr int kStatusShownMs = 1500;         // how long the loupe or the note says what was copied
constexpr int kFirstStartNoteMs = 4000;      // how long the first start says where the help is
constexpr int kNoteTickMs = 100;             // while the note shows, the timer ticks at least this often
constexpr int kMarksSettleMs = 1000;         // how long the face looks again at a pixel a mark moved off
constexpr int kCalibrationAskMs = 5000;      // how long a Ctrl+U that asked to be pressed again waits for it

class TFMain {
 public:
  // Runs FormCreate.
  TFMain(Platform& platform, SettingsStore& settings);
  // Runs FormDestroy.
  ~TFMain();
  TFMain(const TFMain&) = delete;
  TFMain& operator=(const TFMain&) = delete;

  // --- Window properties; setting one moves, sizes or changes the window.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Where the window stands, its far edges brought into the 32-bit range.
  TRect Rect() const {
    return {left_, top_, Clamp32(std::int64_t{left_} + width_), Clamp32(std::int64_t{top_} + height_)};
  }
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  bool AlphaBlend() const { return alphaBlend_; }
  // Acts only when the value changes.
  void SetAlphaBlend(bool on);
  const std::string& Caption() const { return caption_; }
  bool MouseTimerEnabled() const { return timerEnabled_; }

  // The ruler's state (length, direction, scale side, colour, drag, last cursor).
  TRulerState state;
  // The loupe's: open or not, its zoom, the anchor.
  TLoupe loupe;

  // --- Life cycle
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  // Runs FormClose and ends the application once the current handler returns,
  // even when saving failed: the failure is still reported.
  void Close();

  // --- Face
  void View(TPoint P);
  void FormPaint();
  // FormPaint with the pointer as already read (once a tick).
  void PaintAt(TPoint P);
  const TBitmap& FaceBitmap() const { return *faceBitmap_; }

  // --- Settings
  void ReadSetup();
  void WriteSetup();
  // The last save failed (the program then ends with kExitNotSaved).
  bool SaveFailed() const { return saveFailed_; }

  // --- Input
  void FormKeyDown(std::uint16_t Key, TShiftState Shift);
  void FormKeyUp(std::uint16_t Key, TShiftState Shift);
  void FormMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormMouseMove(TShiftState Shift, int X, int Y);
  void FormMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormDblClick();
  void FormMouseWheelDown(TShiftState Shift);
  void FormMouseWheelUp(TShiftState Shift);
  void MouseTimerTimer();
  // The pixel under the pointer read again, and the face's colour changed
  // when it did: the screen may have changed there while the pointer rests,
  // or the ruler moved from over it. The back ends call it when their screen
  // says so (or at a look while asleep); the form after a move by keys.
  void LookUnderPointer();

  // --- Additions, on keys the ruler itself leaves free
  // Ctrl+C: the colour under the cursor to the clipboard, in the format
  // chosen ("#RRGGBB" to start), and at the head of the history.
  void CopyColour();
  // K: the next format. Ctrl+Shift+C: the whole history, one colour a line.
  void StepColorFormat();
  void CopyHistory();
  TColorFormat ColorFormat() const { return colorFormat_; }
  const ColourHistory& History() const { return history_; }
  // G and Shift+G: a guide across the pointer's monitor at its row, or at
  // its column; Ctrl+G: the guide nearest the pointer goes; Ctrl+Shift+G: all.
  void AddGuide(bool horizontal);
  void RemoveGuide();
  void RemoveGuides();
  // P: what is measured now kept on screen; Shift+P: the last one goes;
  // Ctrl+Shift+P: all.
  void Pin();
  void Unpin();
  void UnpinAll();
  const MarksTool& Marks() const { return marks_; }
  // F1: every input and what it does.
  void ShowHelp();
  static std::string HelpText();
  // L: the loupe opens or closes.
  void ToggleLoupe();
  // + and -: the open loupe's zoom a step up or down.
  void ZoomLoupe(bool in);
  // M: the anchor at the cursor, the loupe opened; Shift+M: no anchor.
  void SetAnchor();
  void RemoveAnchor();
  // Reads the screen round the cursor and puts the loupe beside it.
  void RefreshLoupe();
  void RefreshLoupe(TPoint P);
  const TBitmap& LoupeBitmap() const { return loupeAndNote_.Bitmap(); }
  // U and Shift+U: the next or the previous unit.
  void StepUnit(bool forward);
  // Ctrl+U, in millimetres, centimetres or inches: the ruler is now as long
  // as the unit's calibration length (100 mm, 10 cm, 4 in) on its monitor.
  // A length that changes the unit by more than kCalibrationCheckPercent from
  // the system's size or the last calibration is taken at a second Ctrl+U
  // only; the first says what it would do.
  void Calibrate();
  // Ctrl+Shift+U: the ruler's monitor is measured as the system says again.
  void ForgetCalibration();
  // The desktop's scale, or the monitors, changed, or a screen unread until
  // now can be read: the face, the loupe, the spacing and the boxes follow.
  // Back ends call it.
  void ScreenChanged();
  TUnit Unit() const { return unit_; }
  // E: the spacing mode on or off; Esc also ends it. Shift+E: each channel
  // within the tolerance, or their sum. [ and ]: the tolerance a step down or up.
  void ToggleSpacing();
  void TogglePerChannel();
  void ChangeTolerance(int by);
  const SpacingTool& Spacing() const { return spacing_; }
  // F: the measure mode on or off: the screen frozen as it is, and measured
  // on that picture (ui/measure_mode.h). Esc also ends it, after the spacing.
  void ToggleFreeze();
  const MeasureMode& Frozen() const { return frozen_; }
  // How the face counts now: the unit on the ruler's monitor, at its scale.
  const TMeasure& FaceMeasure() const { return measure_; }

  // Keys from any program (global_keys.cpp): off until globalkeys=1 in the
  // settings file, or this (the command line's) before FormShow.
  void EnableGlobalKeys() { globalKeysForced_ = true; }
  const GlobalKeySettings& GlobalKeys() const { return globalKeys_; }
  // Back ends call these: keys[which] of GrabGlobalKeys went down; or the
  // system will not give it (which -1: none at all), said once.
  void GlobalKeyPressed(int which);
  void GlobalKeyRefused(int which, const std::string& why);
  // The ruler's top-left corner at the pointer, kept on the pointer's
  // monitor, with the keyboard.
  void ComeToPointer();
  // The F1 list's lines about them, as they are set.
  std::string GlobalKeysHelp() const;

  // Runs one handler as the message loop does: a failure inside it ends a
  // mouse capture, is shown in the error box, and the program goes on.
  // Afterwards the timer is told how often to tick while the pointer rests,
  // for whatever the handler showed or took away. Back ends call every
  // handler through it.
  template <class Handler>
  void RunHandler(Handler&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      HandleException(e.what());
    } catch (...) {
      HandleException(Tr("Unknown failure"));
    }
    UpdateRestingTick();
  }

 private:
  void HandleException(const std::string& message);
  // Throws the failure of a save: the box's line naming the file, then the
  // system's reason on a line of its own.
  [[noreturn]] void CannotSave(const std::string& why);
  void ApplyBounds();
  // The screen round P for the loupe, at its zoom and the scale of the
  // monitor under P, counting as that monitor does.
  void ReadLoupePatch(TPoint P);
  void PaintFaceWith(TPoint P, TColor C);
  // The face to the window, and what changed on it taken.
  void PresentFace();
  void PresentLoupe();
  void OpenLoupe(bool open);
  // What Ctrl+C or Ctrl+U did: in the loupe, or while it is closed in the
  // note beside the ruler, for `forMs`.
  void Say(std::string text, int forMs = kStatusShownMs);
  void ShowCopyNote();
  void HideCopyNote();
  // The face's scale on a monitor: the forced one, or the desktop's there.
  int ScaleOn(const TMonitorInfo& m) const;
  // How a monitor counts in the unit, with its calibration, at `scale` (0:
  // the face's scale there).
  TMeasure MeasureFor(const TMonitorInfo& m, int scale = 0);
  std::optional<double> CalibrationOf(const TMonitorInfo& m);
  // After the window moved: on a monitor that counts otherwise (another
  // scale, another density) the face is drawn again.
  void FollowMonitor();
  // The spacing round the pointer, read and shown.
  void LookForSpacing();
  void LookForSpacing(TPoint P);
  // While the pointer rests the timer still ticks as often as what is shown
  // needs it: a note or the spacing's message going in time, a mark's pixel
  // read again, the loupe's look. Worked out once a handler, by RunHandler;
  // the back end is told only a change.
  void UpdateRestingTick();
  int restingTickTold_ = -1;

  // Asks the back end for the keys the settings turned on, and says what
  // the settings file held that could not be read.
  void StartGlobalKeys();
  void SayAboutGlobalKeys(const std::string& note);

  Platform& platform_;
  SettingsStore& settings_;
  std::unique_ptr<TBitmap> faceBitmap_;
  FacePainter facePainter_;  // draws into faceBitmap_ only
  // The screen as the form and its tools read it: live, or frozen (F).
  MeasureMode frozen_{platform_};
  LoupeAndNote loupeAndNote_{platform_, frozen_};  // the loupe's and the note's windows
  TColor faceColour_ = kInvalidColor;  // the colour the face shows
  TPoint facePoint_;                   // and the pointer it shows
  bool firstStart_ = false;  // no settings saved yet: the first frame says where keys go and where the help is
  int left_ = 0;
  int top_ = 0;
  int width_ = kInitialWidth;
  int height_ = kInitialHeight;
  bool alphaBlend_ = false;
  bool timerEnabled_ = false;
  bool endAfterReport_ = false;  // a close whose save failed ends once reported
  bool saveFailed_ = false;
  std::string caption_ = kTitle;
  // Units and scale.
  TUnit unit_ = TUnit::Pixels;
  int forcedScale_ = 0;  // 0: the desktop's
  TMeasure measure_;     // as the face was last drawn
  int textScale_ = 0;    // as the back end was last told
  CalibrationStore calibrations_;  // as the file holds them, and what changed this run
  // A Ctrl+U far from how the monitor was measured, waiting to be pressed
  // again: for which monitor, what it would set, and until when.
  struct CalibrationAsked {
    std::string key;
    double pixelsPerInch = 0;
    std::int64_t until = 0;
  };
  std::optional<CalibrationAsked> calibrationAsked_;
  SpacingTool spacing_{platform_, frozen_};
  bool spacingSettled_ = false;  // looked again once the pointer came to rest
  // Before a read round P: the guides and pins away from what it reads.
  void ClearMarksFor(const TRect& area);
  static TRect AroundPixel(TPoint P);
  // The guides' distances in the unit and the calibration now in force.
  void RemeasureMarks();
  MarksTool marks_{platform_};
  // A mark just moved off what the face reads: where the screen shows its
  // move late (a compositor, the portal's frames) the pixel reads as unread
  // for a moment, and with the pointer at rest it is read again until then.
  std::int64_t marksMovedAt_ = -1;
  TColorFormat colorFormat_ = TColorFormat::Hex;
  ColourHistory history_;
  bool historyInFile_ = false;  // the file named a history: it is written back even when empty
  GlobalKeySettings globalKeys_;
  bool globalKeysForced_ = false;
  std::vector<bool> globalKeyReported_;  // by key, and the last for "none at all"
  std::string globalKeysNote_;  // what the note says of them, until the first frame shows it
  bool painted_ = false;
};

// The text an error box shows: '.' added when the message is not empty and
// its last character sorts after '.'.
std::string ErrorBoxText(std::string message);

}  // namespace ruler
