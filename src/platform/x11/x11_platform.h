// The ruler on X11.
//
// Implements: the ruler window (override-redirect, kept on top, focus taken),
// its caption, icon and desktop properties; opacity through the compositor's
// property; the face put through shared memory (XPutImage where the server
// has none); cursor read and warp; a screen pixel read from the root window;
// the monitors and the primary one through RandR; the desktop's scale; a 32 ms
// timer in a poll() loop that sleeps while the pointer rests; key, button,
// double-click, wheel and motion events translated for ui/input.h (which
// keeps the input's rules and runs the form's handlers); the modal
// error box and the information box (x11_boxes.cpp); SIGINT and SIGTERM
// closing as Esc does; a lost display ending without saving; the CLIPBOARD
// selection (TARGETS, UTF8_STRING, STRING, TEXT) handed to a clipboard manager
// on exit; the windows of the loupe, the note and the spacing, and their screen
// reads (one XGetImage of the root per refresh); under XWayland, the screen and
// the pointer from the ScreenCast portal; the frozen screen of the measure mode.
//
// One file per concern, each opening with what it holds; a part of the state
// with a header of its own (x11_<part>.h) is named so here:
//   x11_connection.cpp  the display, error handlers, signals, atoms, pixels,
//                       whether DAMAGE is there; the back end's life (part)
//   x11_window.cpp      the ruler window, its events (for ui/input.h), the
//                       stacking, the boxes' modal loop
//   x11_monitors.cpp    the RandR layout, the primary monitor and the one
//                       translation between screen points and root
//                       coordinates, monitors' sizes, identities and scales,
//                       the desktop's scale (Xft.dpi) (part)
//   x11_screen.cpp      the pointer and the screen's pixels, from the X server
//                       or, in a Wayland session, from the portal (the pixels
//                       about the pointer copied with its question, the next
//                       tick's asked ahead behind a SYNC Await); the look at
//                       the resting pointer's pixel
//   x11_vacated.cpp     the places our windows just left, read once the
//                       screen shows them again; X11's compositor (part)
//   x11_xwayland.cpp    what a Wayland session needs: the portal asked once,
//                       standing aside for its dialog, the keyboard window (part)
//   x11_timer.cpp       the loop, the ticks and the sleep between them: the
//                       resting timer's system
//   x11_motion_watch.cpp what wakes the ruler: RECORD on a second connection,
//                       or XInput 2's raw motion (part)
//   x11_frames.cpp      pictures put on windows (x11_picture.h; the cells
//                       that changed, the face through shared memory)
//   x11_overlays.cpp    the picture windows: the loupe, the note, the spacing's,
//                       the guides and the pins (part)
//   x11_clipboard.cpp   the CLIPBOARD selection, on a connection of its own (part)
//   x11_frozen.cpp      the measure mode's frozen screen: each monitor read
//                       once with the ruler's windows moved off, and shown in
//                       a window under them
//   x11_global_keys.cpp keys from any program: grabs on the root, or the
//                       desktop's GlobalShortcuts portal (global_shortcuts.cpp)
//   x11_boxes.cpp       the modal boxes (MessageBox): an error, and F1's
//                       information, given only a BoxContext
// X11Platform::State (x11_state.h) holds the parts and the rest: the window,
// the timer, the input, the face's picture, the keys from any program. The
// portal itself (its D-Bus conversation and PipeWire streams) is
// platform/linux/portal_screen.cpp.
#pragma once

#include <memory>
#include <string>

#include "ui/platform.h"

namespace ruler {

class TFMain;

class X11Platform : public Platform {
 public:
  X11Platform();
  ~X11Platform() override;

  // Connects to the display; false with the reason when it cannot.
  bool Open(std::string& why);
  // Creates the form's window, shows the form (a failure there is reported
  // and the window shown all the same) and runs the loop until it closes.
  // The form may reach this back end through a wrapper.
  void RunForm(TFMain& form);

  TPoint GetCursorPos() override;
  void SetCursorPos(TPoint p) override;
  TColor GetPixel(TPoint p) override;
  TSize PrimaryScreenSize() override;
  const SystemColors& SysColors() override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& utf8) override;
  void SetTranslucent(bool on, std::uint8_t alpha) override;
  void Present(const TBitmap& face) override;
  void CancelMouseCapture() override;
  bool StartTimer(int intervalMs) override;
  void StopTimer() override;
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void CopyText(const std::string& utf8) override;
  void Terminate() override;
  std::int64_t Milliseconds() override;
  void ReadScreen(ScreenPatch& patch) override;
  TMonitorInfo MonitorAt(TPoint p) override;
  std::vector<TRect> MonitorBounds() override;
  void SetTextScale(int scale) override;
  void ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) override;
  void HideOverlay(Overlay which) override;
  void SetRestingTick(int ms) override;
  std::string_view OwnSection() override;
  void LoadOwnSection(std::string_view text) override;
  Keys OwnKeys() override;
  std::string HelpNote() override;
  void GrabGlobalKeys(const std::vector<KeyChord>& keys) override;
  void TakeKeyboard() override;
  void LogLine(const std::string& text) override;
  bool FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) override;
  void UnfreezeScreen() override;

  // Looks for a repeat's press behind each key release as if the server
  // could not report repeats as presses alone (the test build's switch, so
  // that the look-ahead stays tested on servers that can).
  void LookAheadForRepeats();
  // For the tests: the polls while asleep every `ms` instead, so that only
  // what wakes the ruler can show a move.
  void SetRestingPolls(int ms);
  // For the tests: watch the pointer as on a server without RECORD.
  void WithoutRecord();

  struct State;  // the back end's state, in parts (x11_state.h)

 private:
  void CreateRulerWindow(TFMain& form);  // hidden, with the form's initial bounds

  std::unique_ptr<State> x_;
};

}  // namespace ruler
