// The boxes: the error box of a failure and the information box of F1,
// MessageBoxW owned by the ruler, so that they open above it.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/files/win32_text.h"

#include "platform/win32/win32_state.h"

namespace ruler {

using win32::Wide;

void Win32Platform::ShowError(const std::string& text) { w_->ShowBox(text, MB_ICONERROR); }


void Win32Platform::ShowInformation(const std::string& text) { w_->ShowBox(text, MB_ICONINFORMATION); }


void Win32Platform::State::ShowBox(const std::string& text, UINT icon) {
  // The ruler takes no input while the box is open; its timer and paints go on.
  const bool wasEnabled = ruler && IsWindowEnabled(ruler);
  if (wasEnabled) EnableWindow(ruler, FALSE);
  // Owned by the ruler, the box stays above it: a topmost ruler would otherwise cover it.
  MessageBoxW(ruler ? ruler : app, Wide(text).c_str(), Wide(kTitle).c_str(), MB_OK | icon | MB_TOPMOST);
  if (wasEnabled) EnableWindow(ruler, TRUE);
}

}  // namespace ruler
