// The clipboard: the text Ctrl+C copies (and the help box's), as CF_UNICODETEXT.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <algorithm>

#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::Wide;

void PutOnClipboard(HWND owner, const std::string& utf8) {
  // Lines end in CR LF on Windows' clipboard (the history is one colour a line).
  std::wstring text;
  for (wchar_t c : Wide(utf8)) {
    if (c == L'\n' && (text.empty() || text.back() != L'\r')) text += L'\r';
    text += c;
  }
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (!mem) return;
  auto* dst = static_cast<wchar_t*>(GlobalLock(mem));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, dst);
  GlobalUnlock(mem);
  // NOTE: the clipboard is another program's while it has it open; then this copy is lost.
  if (!OpenClipboard(owner)) {
    GlobalFree(mem);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);  // once set, the system owns it
  CloseClipboard();
}

void Win32Platform::CopyText(const std::string& utf8) { PutOnClipboard(w_->ruler, utf8); }

}  // namespace ruler
