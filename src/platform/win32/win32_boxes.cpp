// The boxes: the error box of a failure and the information box of F1,
// MessageBoxW owned by the ruler, so that they open above it and give the
// keyboard back to it when they close.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::Wide;

void Win32Platform::ShowError(const std::string& text) { w_->ShowBox(text, MB_ICONERROR); }

void Win32Platform::ShowInformation(const std::string& text) { w_->ShowBox(text, MB_ICONINFORMATION); }

void Win32Platform::State::ShowBox(const std::string& text, UINT icon) {
  // Owned by the ruler, the box stays above it (a topmost ruler would
  // otherwise cover it) and disables it while it is open: the ruler takes no
  // input then, while its timer and paints go on. The box enables its owner
  // again before its own window goes, so that Windows gives the keyboard back
  // to the ruler. NOTE: an owner disabled here first would be left disabled
  // by the box as it found it, and another program's window would get the
  // keyboard when the box closed (Wine does not show this).
  MessageBoxW(ruler ? ruler : app, Wide(text).c_str(), Wide(kTitle).c_str(), MB_OK | icon | MB_TOPMOST);
}

}  // namespace ruler
