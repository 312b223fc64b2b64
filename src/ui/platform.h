// What the ruler needs of the system it runs on: its window, input, the
// screen, a timer and an error box. One implementation per back end (X11,
// Win32) and a fake one for the tests; no native type crosses it. The
// settings file is not here: see core/settings_store.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/global_keys.h"
#include "core/ruler_state.h"
#include "core/screen_patch.h"
#include "core/units.h"

namespace ruler {

class TBitmap;

// Virtual-key codes, as the key handlers see them whatever the system.
namespace vk {
constexpr std::uint16_t Return = 13;
constexpr std::uint16_t Shift = 16;
constexpr std::uint16_t Control = 17;
constexpr std::uint16_t Menu = 18;  // Alt
constexpr std::uint16_t Escape = 27;
constexpr std::uint16_t Space = 32;
constexpr std::uint16_t Left = 37;
constexpr std::uint16_t Up = 38;
constexpr std::uint16_t Right = 39;
constexpr std::uint16_t Down = 40;
constexpr std::uint16_t C = 'C';
constexpr std::uint16_t L = 'L';
constexpr std::uint16_t M = 'M';
constexpr std::uint16_t U = 'U';
constexpr std::uint16_t E = 'E';
constexpr std::uint16_t F = 'F';
constexpr std::uint16_t G = 'G';
constexpr std::uint16_t K = 'K';
constexpr std::uint16_t P = 'P';
constexpr std::uint16_t F1 = 112;
constexpr std::uint16_t Add = 0x6B;       // keypad +
constexpr std::uint16_t Subtract = 0x6D;  // keypad -
constexpr std::uint16_t OemPlus = 0xBB;   // the = + key
constexpr std::uint16_t OemMinus = 0xBD;  // the - _ key
constexpr std::uint16_t OemOpen = 0xDB;   // the [ { key
constexpr std::uint16_t OemClose = 0xDD;  // the ] } key
}  // namespace vk

// Held modifier keys.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// What the form's tools read the screen through: the screen itself (the
// platform), or a picture of it taken once (the frozen screen of the measure
// mode, ui/measure_mode.h), read alike so that the tools never know which.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  virtual TColor GetPixel(TPoint p) = 0;
  virtual void ReadScreen(ScreenPatch& patch) = 0;
};

class Platform : public ScreenSource {
 public:

  // --- Screen
  virtual TPoint GetCursorPos() = 0;
  virtual void SetCursorPos(TPoint p) = 0;
  // The colour shown at a screen point, whatever lies there; kInvalidColor
  // when it cannot be read.
  TColor GetPixel(TPoint p) override = 0;
  virtual TSize PrimaryScreenSize() = 0;
  virtual const SystemColors& SysColors() = 0;

  // --- The ruler window
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  virtual void SetTranslucent(bool on, std::uint8_t alpha) = 0;
  // Copies the whole face onto the window at (0, 0) in one operation. Only
  // face.Changed() differs from the face presented before (a back end that
  // keeps the window's copy may look there alone); the form then takes it.
  virtual void Present(const TBitmap& face) = 0;
  // Ends a mouse capture in force; the back end then delivers a left-button
  // release at (-1, -1), as the system does when a capture is taken away.
  virtual void CancelMouseCapture() = 0;

  // --- Timer: ticks on the GUI thread between other events.
  // False when the system has no timer left.
  virtual bool StartTimer(int intervalMs) = 0;
  virtual void StopTimer() = 0;

  // --- Application
  // A modal error box owned by the application; the ruler takes no input
  // while it is open.
  virtual void ShowError(const std::string& text) = 0;
  // Ends the message loop once the current handler returns.
  virtual void Terminate() = 0;

  // --- Additions beyond the ruler itself
  // The same modal box as the error box, with the information icon.
  virtual void ShowInformation(const std::string& text) = 0;
  // Offers `utf8` on the clipboard for other programs to paste.
  virtual void CopyText(const std::string& utf8) = 0;
  // Milliseconds on a clock that never jumps back.
  virtual std::int64_t Milliseconds() = 0;

  // --- The screen's regions, for the loupe and the spacing.
  // Reads patch.Area of the screen (ruler windows included) in one go into
  // patch.Pixels, sized to it and wholly rewritten: a colour where a monitor
  // shows the point, kPatchOffScreen where none does, kPatchUnread everywhere
  // on the screen when the read failed.
  void ReadScreen(ScreenPatch& patch) override = 0;
  // The monitor showing `p`, or the primary one when none does: its place,
  // the desktop's scale there, the size of its pixels, its size and who it is.
  virtual TMonitorInfo MonitorAt(TPoint p) = 0;
  // Where every monitor lies, the primary one first.
  virtual std::vector<TRect> MonitorBounds() = 0;
  // --- Pictures above every window: the loupe, the note beside the ruler
  // (what Ctrl+C copied while the loupe is closed), and the spacing's lines and
  // its label. Each is a window of its own that takes neither focus nor
  // clicks nor a taskbar entry, left out of the screen's reads where the
  // system can leave it out.
  // After them the guides' windows (G) and the pins' (P), numbered from
  // GuideFirst and PinFirst: what each shows is the form's to say.
  enum class Overlay { Loupe, Note, SpacingLeft, SpacingRight, SpacingUp, SpacingDown, SpacingLabel, GuideFirst };
  static constexpr int kGuideWindows = 64;
  static constexpr int kPinWindows = 144;
  static constexpr int kPinFirst = static_cast<int>(Overlay::GuideFirst) + kGuideWindows;
  static constexpr int kOverlayCount = kPinFirst + kPinWindows;
  // How each is named: the end of its window's title, after the ruler's.
  static constexpr const char* kOverlayNames[static_cast<int>(Overlay::GuideFirst)] = {
      "loupe", "note", "spacing left", "spacing right", "spacing up", "spacing down", "spacing"};
  static constexpr const char* OverlayName(int i) {
    return i < static_cast<int>(Overlay::GuideFirst) ? kOverlayNames[i] : i < kPinFirst ? "guide" : "pin";
  }
  // Shows the window at `topLeft` with `image` on it, sized to it.
  virtual void ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) = 0;
  virtual void HideOverlay(Overlay which) = 0;
  // While the pointer rests, the timer still ticks at least every `ms`
  // milliseconds; 0 lets the back end rest as long as it likes.
  virtual void SetRestingTick(int ms) = 0;

  // --- What a back end keeps of its own in the settings file, in a section
  // of its own; the ruler's section is never touched by it.
  using Keys = std::vector<std::pair<std::string, std::string>>;
  // The section's name; empty when the back end keeps nothing.
  virtual std::string_view OwnSection() { return {}; }
  // The section's text as the file holds it (empty when absent), at start.
  virtual void LoadOwnSection(std::string_view) {}
  // The keys to write into it at a save; none leaves the section as it is.
  virtual Keys OwnKeys() { return {}; }
  // A note for the end of the F1 list about how the ruler runs here; empty for none.
  virtual std::string HelpNote() { return {}; }
  // The whole-number scale the face is drawn at, for the boxes' text where
  // the back end draws them itself.
  virtual void SetTextScale(int) {}

  // --- Keys that reach the ruler wherever the keyboard is (off until the
  // user turns them on). Asks the system for each of `keys`, once a run: a
  // press of keys[i] calls TFMain::GlobalKeyPressed(i); a key the system
  // will not give (another program holds it) calls TFMain::GlobalKeyRefused(i,
  // why), and a system that offers no such keys GlobalKeyRefused(-1, why),
  // at once or later.
  virtual void GrabGlobalKeys(const std::vector<KeyChord>&) {}
  // The ruler window above the others, with the keyboard.
  virtual void TakeKeyboard() {}
  // A line for whoever watches the program: standard error.
  virtual void LogLine(const std::string&) {}

  // --- The frozen screen (F, the measure mode): the screen as it is now,
  // kept still to measure on.
  // Reads every monitor once into `shots`, one a monitor in MonitorBounds()'s
  // order, each shot's Area its monitor's bounds and every pixel of it written
  // (kPatchUnread where it could not be read): what the monitors show with none
  // of the ruler's windows in it (the face, the overlays, a frozen picture shown
  // before), left out of the read where the system can do that, else hidden for
  // the read and shown again after it; the pointer's image is never in it. Then
  // shows each shot in a window over its whole monitor, above every other
  // program's window and under all of the ruler's own: over it the pointer moves
  // as anywhere (GetCursorPos), its keys are the ruler's (the same key events),
  // and its clicks and wheel reach no one. The caller keeps `shots` unchanged
  // until UnfreezeScreen. False, with the system's reason in `why`, when no
  // monitor could be read or the windows could not be made: nothing is shown
  // then, and `shots` is left empty.
  virtual bool FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) {
    shots.clear();
    why = "this system gives no picture of its screen";
    return false;
  }
  // The frozen pictures' windows go, and the screen shows live again.
  virtual void UnfreezeScreen() {}
};

}  // namespace ruler
