// The ruler's entry on Windows: the application window, the form and its
// window, shown and run until it closes.
#include <windows.h>

#include <string>

#include "platform/win32/win32_platform.h"
#include "ui/form.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  ruler::Win32Platform platform;
  std::string why;
  if (!platform.Init(why)) {
    MessageBoxW(nullptr, std::wstring(why.begin(), why.end()).c_str(), L"Ruler", MB_OK | MB_ICONERROR);
    return 1;
  }
  ruler::TFMain form(platform);
  platform.CreateRulerWindow(form);
  // A failure here is reported and the window is shown all the same.
  form.Dispatch([&] { form.FormShow(); });
  platform.Run();
  return 0;
}
