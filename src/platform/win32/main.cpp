// The ruler's entry on Windows: the application window, the settings, the
// form and its window, run until it closes. Only here does the program decide
// to end early.
#include <windows.h>

#include <string>
#include <vector>

#include "core/tr.h"

#include "platform/files/settings_file.h"
#include "platform/files/win32_text.h"
#include "platform/win32/win32_platform.h"
#include "ui/form.h"

namespace {

// The language of the user's Windows ("ru-RU"), for the texts.
std::vector<std::string> UserLanguages() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0)) return {};
  std::string narrow;
  for (const wchar_t* c = name; *c; ++c) narrow += static_cast<char>(*c < 0x80 ? *c : '?');
  return {narrow};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  ruler::ChooseLanguage(UserLanguages());
  ruler::Win32Platform platform;
  ruler::files::FileSettingsStore settings(ruler::files::SettingsFileForThisUser());
  ruler::TFMain form(platform, settings);
  // Keys from any program for this run, as globalkeys=1 in the settings file.
  std::wstring args = commandLine ? commandLine : L"";
  args.erase(0, args.find_first_not_of(L" \t"));
  args.erase(args.find_last_not_of(L" \t") + 1);
  if (args == L"--globalkeys" || args == L"/globalkeys") form.EnableGlobalKeys();
  std::string why;
  if (!platform.Init(why) || !platform.RunForm(form, why)) {
    MessageBoxW(nullptr, ruler::win32::Wide(why).c_str(), ruler::win32::Wide(ruler::kTitle).c_str(),
                MB_OK | MB_ICONERROR);
    return 1;
  }
  return form.SaveFailed() ? ruler::kExitNotSaved : 0;
}
