// Keys from any program: each registered for the ruler window
// (RegisterHotKey, without repeats), pressed as WM_HOTKEY; a key another
// program registered first is refused by the system and said once. Bringing
// the ruler gives it the keyboard: a program is allowed to take the
// foreground while it handles its hot key.
#include <windows.h>

#include "platform/files/win32_text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::LastError;
using win32::Wide;

namespace {

UINT HotKeyModifiers(unsigned m) {
  UINT out = MOD_NOREPEAT;
  if (m & KeyChord::kShift) out |= MOD_SHIFT;
  if (m & KeyChord::kCtrl) out |= MOD_CONTROL;
  if (m & KeyChord::kAlt) out |= MOD_ALT;
  if (m & KeyChord::kSuper) out |= MOD_WIN;
  return out;
}

}  // namespace

void Win32Platform::GrabGlobalKeys(const std::vector<KeyChord>& keys) {
  State& s = *w_;
  for (size_t i = 0; i < keys.size(); ++i) {
    const int which = static_cast<int>(i);
    if (RegisterHotKey(s.ruler, kFirstHotKey + which, HotKeyModifiers(keys[i].Modifiers), keys[i].Key)) {
      s.hotKeys.push_back(kFirstHotKey + which);
      continue;
    }
    const DWORD error = GetLastError();
    const std::string name = KeyChordText(keys[i]);
    const std::string why = error == ERROR_HOTKEY_ALREADY_REGISTERED
                                ? name + " is held by another program; it stays that program's"
                                : name + " cannot be had: " + LastError();
    s.form->RunHandler([&] { s.form->GlobalKeyRefused(which, why); });
  }
}

void Win32Platform::State::OnHotKey(WPARAM id) {
  const auto which = static_cast<int>(id) - kFirstHotKey;
  if (which < 0) return;
  // An open box has the ruler disabled: it takes no input until the box closes.
  if (ruler && !IsWindowEnabled(ruler)) return;
  form->RunHandler([&] { form->GlobalKeyPressed(which); });
}

void Win32Platform::TakeKeyboard() {
  State& s = *w_;
  SetWindowPos(s.ruler, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetForegroundWindow(s.ruler);
  SetFocus(s.ruler);
}

void Win32Platform::LogLine(const std::string& text) {
  // Standard error when the program was given one (started from a console,
  // or under Wine), and the debugger's output.
  const std::string line = text + "\n";
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  OutputDebugStringW(Wide(line).c_str());
}

void Win32Platform::State::ReleaseHotKeys() {
  for (int id : hotKeys) UnregisterHotKey(ruler, id);
  hotKeys.clear();
}

}  // namespace ruler
