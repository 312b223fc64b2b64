// Prints, in UTF-8, the text of the message box the ruler shows (a dialog
// owned by one of its windows: its text control's, as the box itself holds
// it), or nothing when none is shown; then the language Windows gives the
// user's interface ("ui-language 0x0419") on a line of its own.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring found;

BOOL CALLBACK Child(HWND w, LPARAM) {
  wchar_t cls[64] = L"";
  GetClassNameW(w, cls, 64);
  if (lstrcmpiW(cls, L"Static") != 0) return TRUE;
  wchar_t text[8192] = L"";
  GetWindowTextW(w, text, 8192);
  if (wcslen(text) > found.size()) found = text;  // the message, not the icon's empty control
  return TRUE;
}

BOOL CALLBACK Top(HWND w, LPARAM) {
  wchar_t cls[64] = L"", owner[64] = L"";
  GetClassNameW(w, cls, 64);
  if (HWND o = GetWindow(w, GW_OWNER)) GetClassNameW(o, owner, 64);
  if (IsWindowVisible(w) && lstrcmpW(cls, L"#32770") == 0 && std::wstring(owner).rfind(L"Ruler", 0) == 0)
    EnumChildWindows(w, Child, 0);
  return TRUE;
}

}  // namespace

int main() {
  EnumWindows(Top, 0);
  const int n = WideCharToMultiByte(CP_UTF8, 0, found.c_str(), static_cast<int>(found.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, found.c_str(), static_cast<int>(found.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::printf("\nui-language 0x%04x\n", static_cast<unsigned>(GetUserDefaultUILanguage()));
  return 0;
}
