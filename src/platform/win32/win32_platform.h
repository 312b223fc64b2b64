// The ruler on Windows.
//
// Implements: the hidden application window that owns the ruler (a tool
// window, so no taskbar button and no Alt+Tab entry); the ruler window
// (WS_POPUP, topmost, CS_DBLCLKS); its caption; constant opacity through
// WS_EX_LAYERED; the face copied as a top-down 32-bit DIB; cursor read and
// set; screen pixels through the screen's device context; the primary screen's
// size; system colours; a 32 ms SetTimer that sleeps while the pointer rests;
// key, button, double-click, wheel and move messages translated for
// ui/input.h (which keeps the input's rules and runs the form's handlers);
// mouse capture and its cancellation; the error box (MessageBoxW); WM_CLOSE
// closing as Esc does and WM_ENDSESSION ending without a save; of the
// additions, the information box (a window of our own, its list set to fit
// the ruler's monitor), the clipboard (CF_UNICODETEXT), and the loupe, the
// note and the spacing's lines and label: topmost tool windows that take no
// activation and no clicks, left out of the screen's reads, fed by one BitBlt
// of the screen into a DIB section per refresh (CAPTUREBLT only before
// Windows 8); each monitor's scale, size and identity; the measure mode's
// frozen screen.
//
// One file per concern, as the X11 back end has them; win32_state.h lists them.
#pragma once

#include <memory>
#include <string>

#include "ui/platform.h"

namespace ruler {

class TFMain;

class Win32Platform : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;

  // The application window; false with the reason when it cannot be made.
  bool Init(std::string& why);
  // Creates the form's window, shows the form (a failure there is reported
  // and the window shown all the same), activates it and runs the message
  // loop to its end. False with the reason when the window cannot be made.
  bool RunForm(TFMain& form, std::string& why);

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
  void ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) override;
  void HideOverlay(Overlay which) override;
  void SetRestingTick(int ms) override;
  void SetTextScale(int scale) override;
  void GrabGlobalKeys(const std::vector<KeyChord>& keys) override;
  void TakeKeyboard() override;
  void LogLine(const std::string& text) override;
  bool FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) override;
  void UnfreezeScreen() override;

  struct State;  // every handle, in one place

 private:
  bool CreateRulerWindow(TFMain& form, std::string& why);  // hidden, where the form says

  std::unique_ptr<State> w_;
};

}  // namespace ruler
