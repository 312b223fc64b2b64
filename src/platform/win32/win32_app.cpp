// The application: the window classes, the hidden application window that
// owns the ruler (a tool window, so no taskbar button and no Alt+Tab entry),
// the message loop, close requests and the end of the session (WM_CLOSE
// closing as Esc does, WM_ENDSESSION ending without a save), the clock, and
// the back end's life.
#include "platform/win32/win32_platform.h"

#include <windows.h>
#include <versionhelpers.h>

#include "core/tr.h"
#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::LastError;
using win32::Wide;

bool Win32Platform::State::SessionMessage(UINT msg, WPARAM wp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_CLOSE:
      form->RunHandler([&] { form->Close(); });
      return true;
    case WM_QUERYENDSESSION:
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      if (wp) ExitProcess(0);  // logging off: end without saving, as the system would
      return true;
    default:
      return false;
  }
}

LRESULT Win32Platform::State::AppMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  if (SessionMessage(msg, wp, result)) return result;
  return DefWindowProcW(h, msg, wp, lp);
}

Win32Platform::Win32Platform() : w_(std::make_unique<State>()) {}

Win32Platform::~Win32Platform() {
  w_->ReleaseHotKeys();
  w_->capture.Free();
  w_->pixel.Free();
  for (const State::Overlay& o : w_->overlays)
    if (o.hwnd) DestroyWindow(o.hwnd);
  if (w_->ruler) DestroyWindow(w_->ruler);
  if (w_->app) DestroyWindow(w_->app);
  if (w_->screenDC) ReleaseDC(nullptr, w_->screenDC);
  if (w_->background) DeleteObject(w_->background);
}

bool Win32Platform::Init(std::string& why) {
  State& s = *w_;
  s.instance = GetModuleHandleW(nullptr);
  for (int i = 0; i < SystemColors::kCount; ++i) s.sysColors.colors[i] = static_cast<TColor>(GetSysColor(i));
  HICON icon = LoadIconW(s.instance, MAKEINTRESOURCEW(1));

  WNDCLASSEXW app{};
  app.cbSize = sizeof app;
  app.lpfnWndProc = WndProc<&State::AppMessage>;
  app.hInstance = s.instance;
  app.hIcon = icon;
  app.lpszClassName = kAppClass;
  WNDCLASSEXW ruler{};
  ruler.cbSize = sizeof ruler;
  ruler.style = CS_DBLCLKS;
  ruler.lpfnWndProc = WndProc<&State::RulerMessage>;
  ruler.hInstance = s.instance;
  ruler.hIcon = icon;
  ruler.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  s.background = CreateSolidBrush(static_cast<COLORREF>(kDefaultBgColor));
  ruler.hbrBackground = s.background;  // the window's colour until the first face
  ruler.lpszClassName = kRulerClass;
  if (!s.background) {
    why = Fill(Tr("cannot create the background brush: %s"), {LastError()});
    return false;
  }
  WNDCLASSEXW loupe{};
  loupe.cbSize = sizeof loupe;
  loupe.lpfnWndProc = WndProc<&State::OverlayMessage>;
  loupe.hInstance = s.instance;
  loupe.hCursor = ruler.hCursor;
  loupe.lpszClassName = kLoupeClass;
  if (!RegisterClassExW(&app) || !RegisterClassExW(&ruler) || !RegisterClassExW(&loupe)) {
    why = Fill(Tr("cannot register the window classes: %s"), {LastError()});
    return false;
  }
  // The application window: never shown, owner of the ruler and of error boxes.
  s.app = CreateWindowExW(0, kAppClass, Wide(kTitle).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                          0, 0, 0, 0, nullptr, nullptr, s.instance, &s);
  if (!s.app) {
    why = Fill(Tr("cannot create the application window: %s"), {LastError()});
    return false;
  }
  // The desktop is composed from Windows 8 on: layered windows are read without CAPTUREBLT there.
  s.readFlags = IsWindows8OrGreater() ? SRCCOPY : SRCCOPY | CAPTUREBLT;
  // A tool window has no taskbar button and no Alt+Tab entry, and neither does the ruler it owns.
  SetWindowLongW(s.app, GWL_EXSTYLE, GetWindowLongW(s.app, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  return true;
}

bool Win32Platform::RunForm(TFMain& form, std::string& why) {
  State& s = *w_;
  if (!CreateRulerWindow(form, why)) return false;
  form.RunHandler([&] { form.FormShow(); });
  ShowWindow(s.ruler, SW_SHOW);
  SetForegroundWindow(s.ruler);
  SetFocus(s.ruler);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  ShowWindow(s.ruler, SW_HIDE);
  return true;
}

void Win32Platform::Terminate() { PostQuitMessage(0); }

std::int64_t Win32Platform::Milliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace ruler
