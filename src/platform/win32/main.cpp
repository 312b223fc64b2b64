// The ruler's entry on Windows: the application window, the settings, the
// form and its window, run until it closes. Only here does the program decide
// to end early.
#include <windows.h>

#include <string>

#include "platform/files/settings_file.h"
#include "platform/files/win32_text.h"
#include "platform/win32/win32_platform.h"
#include "ui/form.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  ruler::Win32Platform platform;
  ruler::files::FileSettingsStore settings(ruler::files::SettingsFileForThisUser());
  ruler::TFMain form(platform, settings);
  std::string why;
  if (!platform.Init(why) || !platform.RunForm(form, why)) {
    MessageBoxW(nullptr, ruler::win32::Wide(why).c_str(), ruler::win32::Wide(ruler::kTitle).c_str(),
                MB_OK | MB_ICONERROR);
    return 1;
  }
  return form.SaveFailed() ? ruler::kExitNotSaved : 0;
}
