// The form's timer: a window timer on the ruler, its ticks delivered as
// WM_TIMER between other messages, run only while it can matter. The ruler
// sleeps while the pointer rests: raw input from the mouse (registered with
// RIDEV_INPUTSINK, so that it comes while another program has the keyboard)
// wakes it; it then ticks every 32 ms as the form asks, and once the pointer
// has been still for a few ticks it goes back to sleep, listening again. A
// poll every half second while asleep is the safety net for pointers moved
// by other programs (they make no raw input) and for a pixel that changes
// under the resting pointer, and the open loupe's resting look comes as
// often as the form asks.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/win32/win32_state.h"

namespace ruler {

void Win32Platform::State::Tick() {
  if (!timerOn) return;
  POINT p{};
  ::GetCursorPos(&p);
  const bool moved = p.x != lastPointer.x || p.y != lastPointer.y;
  lastPointer = p;
  form->RunHandler([&] { form->MouseTimerTimer(); });
  if (!timerOn) return;  // the handler closed the ruler
  if (!ticking) {  // a look while asleep
    if (moved) Wake();
    // What lies under the resting pointer may have changed (a window
    // repainted, the ruler moved away): Windows says nothing of that, so
    // its pixel is read again at each look.
    else form->RunHandler([&] { form->LookUnderPointer(); });
    return;
  }
  stillTicks = moved ? 0 : stillTicks + 1;
  if (stillTicks >= kStillTicksBeforeSleep) Rest();
}

void Win32Platform::State::Rest() {
  ticking = false;
  ListenForMotion(true);
  SetTimer(ruler, kTimerId, static_cast<UINT>(RestingPoll()), nullptr);
  // A move between the last tick and listening would go unseen.
  POINT p{};
  ::GetCursorPos(&p);
  if (p.x != lastPointer.x || p.y != lastPointer.y) Wake();
}

void Win32Platform::State::Wake() {
  if (!timerOn || ticking) return;
  ticking = true;
  stillTicks = 0;
  ListenForMotion(false);  // the ticks look now; raw input would only wake us more
  SetTimer(ruler, kTimerId, static_cast<UINT>(interval), nullptr);
  PostMessageW(ruler, WM_TIMER, kTimerId, 0);  // the first tick at once, after what is being handled
}

void Win32Platform::State::ListenForMotion(bool on) {
  if (on == listening) return;
  RAWINPUTDEVICE mouse{};
  mouse.usUsagePage = 0x01;  // generic desktop controls
  mouse.usUsage = 0x02;      // the mouse
  mouse.dwFlags = on ? RIDEV_INPUTSINK : RIDEV_REMOVE;
  mouse.hwndTarget = on ? ruler : nullptr;
  if (RegisterRawInputDevices(&mouse, 1, sizeof mouse)) listening = on;
}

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
  if (m.usFlags & MOUSE_MOVE_ABSOLUTE) {
    POINT p{};
    ::GetCursorPos(&p);
    moved = p.x != lastPointer.x || p.y != lastPointer.y;
  }
  if (moved) Wake();
}

bool Win32Platform::StartTimer(int intervalMs) {
  State& s = *w_;
  s.interval = intervalMs;
  s.stillTicks = 0;
  s.ticking = true;  // until the pointer is seen resting
  ::GetCursorPos(&s.lastPointer);
  s.timerOn = SetTimer(s.ruler, kTimerId, static_cast<UINT>(intervalMs), nullptr) != 0;
  return s.timerOn;
}

void Win32Platform::StopTimer() {
  State& s = *w_;
  s.timerOn = false;
  s.ticking = false;
  s.ListenForMotion(false);
  KillTimer(s.ruler, kTimerId);
}

void Win32Platform::SetRestingTick(int ms) {
  State& s = *w_;
  s.restingTickMs = ms;
  if (s.timerOn && !s.ticking) SetTimer(s.ruler, kTimerId, static_cast<UINT>(s.RestingPoll()), nullptr);
}

}  // namespace ruler
