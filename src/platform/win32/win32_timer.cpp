// The form's timer: a window timer on the ruler, its ticks delivered as
// WM_TIMER between other messages, run only while it can matter. The ruler
// sleeps while the pointer rests: raw input from the mouse (registered with
// RIDEV_INPUTSINK, so that it comes while another program has the keyboard)
// wakes it; it then ticks every 32 ms as the form asks, and once the pointer
// has been still for a few ticks it goes back to sleep, listening again. A
// poll every half second while asleep is the safety net for pointers moved
// by other programs (they make no raw input) and for a pixel that changes
// under the resting pointer, and the open loupe's resting look comes as
// often as the form asks. The rule is ui/input.h's (core/resting_timer.h);
// this file is its system.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/win32/win32_state.h"

namespace ruler {

// Windows says nothing of a window repainted under the resting pointer, nor
// of the ruler moved away from it: its pixel is read again at each look.
void Win32Platform::State::TimerSystem::LookAtRest() {
  s.form->RunHandler([&] { s.form->LookUnderPointer(); });
}

TPoint Win32Platform::State::TimerSystem::Pointer() {
  POINT p{};
  ::GetCursorPos(&p);
  return {p.x, p.y};
}

bool Win32Platform::State::TimerSystem::ListenForMotion(bool on) {
  RAWINPUTDEVICE mouse{};
  mouse.usUsagePage = 0x01;  // generic desktop controls
  mouse.usUsage = 0x02;      // the mouse
  mouse.dwFlags = on ? RIDEV_INPUTSINK : RIDEV_REMOVE;
  mouse.hwndTarget = on ? s.ruler : nullptr;
  return RegisterRawInputDevices(&mouse, 1, sizeof mouse) != 0;
}

void Win32Platform::State::TimerSystem::SetPeriod(int ms) { SetTimer(s.ruler, kTimerId, static_cast<UINT>(ms), nullptr); }

void Win32Platform::State::TimerSystem::TickSoon() { PostMessageW(s.ruler, WM_TIMER, kTimerId, 0); }

void Win32Platform::State::OnRawInput(LPARAM lp) {
  RAWINPUT input{};
  UINT size = sizeof input;
  if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lp), RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) ==
          static_cast<UINT>(-1) ||
      input.header.dwType != RIM_TYPEMOUSE)
    return;
  const RAWMOUSE& m = input.data.mouse;
  // Relative motion, or an absolute position (a tablet, a remote desktop)
  // that is not where the pointer was. NOTE: Wine reports an absolute
  // position as soon as the ruler listens: it would wake it at once.
  bool moved = !(m.usFlags & MOUSE_MOVE_ABSOLUTE) && (m.lLastX != 0 || m.lLastY != 0);
  if (m.usFlags & MOUSE_MOVE_ABSOLUTE) moved = !(timerSystem.Pointer() == this->input.Timer().LastPointer());
  if (moved) Wake();
}

bool Win32Platform::StartTimer(int intervalMs) {
  State& s = *w_;
  s.timerOn = SetTimer(s.ruler, kTimerId, static_cast<UINT>(intervalMs), nullptr) != 0;
  if (s.timerOn) s.input.TimerStarted(intervalMs);
  return s.timerOn;
}

void Win32Platform::StopTimer() {
  State& s = *w_;
  s.timerOn = false;
  s.input.TimerStopped();
  KillTimer(s.ruler, kTimerId);
}

void Win32Platform::SetRestingTick(int ms) { w_->input.SetRestingTick(ms); }

}  // namespace ruler
