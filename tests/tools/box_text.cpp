// Reads back what Windows' own windows hold, in UTF-8: with no argument the
// text of the message box the ruler shows (a dialog owned by one of its
// windows; its text control's, as the box itself holds it), or of its help box
// (asked to copy itself, as Ctrl+C in it does, and read from the clipboard
// without its title line), nothing when none is shown; with "dialogs", the title and then every control's text, a line
// each, of each dialog shown (an installer's pages). Then the language
// Windows gives the user's interface ("ui-language 0x0419") on a line of its own.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

bool all = false;
std::wstring found;

std::wstring Text(HWND w) {
  wchar_t text[8192] = L"";
  GetWindowTextW(w, text, 8192);
  return text;
}

BOOL CALLBACK Child(HWND w, LPARAM) {
  if (all) {
    if (IsWindowVisible(w)) found += Text(w) + L"\n";
    return TRUE;
  }
  wchar_t cls[64] = L"";
  GetClassNameW(w, cls, 64);
  if (lstrcmpiW(cls, L"Static") != 0) return TRUE;
  const std::wstring text = Text(w);
  if (text.size() > found.size()) found = text;  // the message, not the icon's empty control
  return TRUE;
}

// The help box's text, through the clipboard.
std::wstring HelpText(HWND box) {
  SendMessageW(box, WM_COPY, 0, 0);
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  const size_t body = text.find(L"\r\n\r\n");  // after the title
  text = body == std::wstring::npos ? text : text.substr(body + 4);
  std::wstring lf;
  for (wchar_t c : text)
    if (c != L'\r') lf += c;
  return lf;
}

BOOL CALLBACK Top(HWND w, LPARAM) {
  wchar_t cls[64] = L"", owner[64] = L"";
  GetClassNameW(w, cls, 64);
  if (!all && IsWindowVisible(w) && lstrcmpW(cls, L"RulerHelp") == 0) {
    found = HelpText(w);
    return FALSE;
  }
  if (!IsWindowVisible(w) || lstrcmpW(cls, L"#32770") != 0) return TRUE;
  if (all) {
    found += Text(w) + L"\n";
    EnumChildWindows(w, Child, 0);
    return TRUE;
  }
  if (HWND o = GetWindow(w, GW_OWNER)) GetClassNameW(o, owner, 64);
  if (std::wcsncmp(owner, L"Ruler", 5) == 0) EnumChildWindows(w, Child, 0);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  all = argc > 1 && std::strcmp(argv[1], "dialogs") == 0;
  EnumWindows(Top, 0);
  const int n = WideCharToMultiByte(CP_UTF8, 0, found.c_str(), static_cast<int>(found.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, found.c_str(), static_cast<int>(found.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::printf("\nui-language 0x%04x\n", static_cast<unsigned>(GetUserDefaultUILanguage()));
  return 0;
}
