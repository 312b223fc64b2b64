// The form's timer: a window timer on the ruler, its ticks delivered as
// WM_TIMER between other messages.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/win32/win32_state.h"

namespace ruler {

bool Win32Platform::StartTimer(int intervalMs) {
  return SetTimer(w_->ruler, kTimerId, static_cast<UINT>(intervalMs), nullptr) != 0;
}

void Win32Platform::StopTimer() { KillTimer(w_->ruler, kTimerId); }

// The timer ticks every 32 ms whatever the pointer does.
void Win32Platform::SetRestingTick(int) {}

}  // namespace ruler
