// The ruler on Windows.
//
// Implements: the hidden application window that owns the ruler (a tool
// window, so no taskbar button and no Alt+Tab entry); the ruler window
// (WS_POPUP, topmost, CS_DBLCLKS); its caption; constant opacity through
// WS_EX_LAYERED; the face copied as a top-down 32-bit DIB; cursor read and
// set; screen pixels through the screen's device context; the primary screen's
// size; system colours; a 32 ms SetTimer; key, button, double-click, wheel and
// move messages translated for the form; mouse capture and its cancellation;
// the error box (MessageBoxW); WM_CLOSE closing as Esc does and WM_ENDSESSION
// ending without a save.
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
  // The ruler window, hidden, at a place of the system's choosing.
  void CreateRulerWindow(TFMain& form);
  // Shows and activates the window and runs the message loop to its end.
  void Run();

  TPoint GetCursorPos() override;
  void SetCursorPos(TPoint p) override;
  TColor GetPixel(TPoint p) override;
  TSize PrimaryScreenSize() override;
  const SystemColors& SysColors() override;
  std::string ExePath() override;
  files::ReadResult ReadSettings(const std::string& path, std::string& text) override;
  files::ReadResult ReadSettingsChunks(const std::string& path,
                                       const std::function<bool(std::string_view)>& sink) override;
  bool WriteSettings(const std::string& path, const std::string& text, std::string& why) override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& utf8) override;
  void SetTranslucent(bool on, std::uint8_t alpha) override;
  void Present(const TBitmap& face) override;
  void CancelMouseCapture() override;
  bool StartTimer(int intervalMs) override;
  void StopTimer() override;
  void ShowError(const std::string& text) override;
  void Terminate() override;

  struct State;  // every handle, in one place

 private:
  std::unique_ptr<State> w_;
};

}  // namespace ruler
