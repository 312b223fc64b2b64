// The input's rules, once for every back end: see input.h.
#include "ui/input.h"

#include "ui/form.h"

namespace ruler {

void Input::KeyDown(unsigned code, std::uint16_t key, TShiftState shift, bool repeat) {
  // Only a fresh press makes the key the ruler's, not the repeat of one
  // held before the ruler had the keyboard.
  if (code < kKeyCodes && !repeat && !heldElsewhere_.test(code)) keysDown_.set(code);
  form_->RunHandler([&] { form_->FormKeyDown(key, shift); });
}

void Input::KeyUp(unsigned code, std::uint16_t key, TShiftState shift) {
  // A key that went down before the ruler had the keyboard is not the
  // ruler's to act on when it comes up.
  if (code >= kKeyCodes) return;
  if (!keysDown_.test(code)) {
    heldElsewhere_.reset(code);
    return;
  }
  keysDown_.reset(code);
  form_->RunHandler([&] { form_->FormKeyUp(key, shift); });
}

void Input::FocusGained(const std::bitset<kKeyCodes>& down) { heldElsewhere_ = down & ~keysDown_; }

void Input::FocusLost() { keysDown_.reset(); }

void Input::ButtonDown(TMouseButton b, TShiftState shift, int x, int y, bool doubleClick) {
  if (b == TMouseButton::mbLeft) {
    leftHeld_ = true;
    if (doubleClick) form_->RunHandler([&] { form_->FormDblClick(); });
  }
  form_->RunHandler([&] { form_->FormMouseDown(b, shift, x, y); });
}

void Input::ButtonUp(TMouseButton b, TShiftState shift, int x, int y) {
  if (b == TMouseButton::mbLeft) {
    if (!leftHeld_) return;  // its press went elsewhere, or its capture was taken away
    leftHeld_ = false;
  }
  form_->RunHandler([&] { form_->FormMouseUp(b, shift, x, y); });
}

bool Input::CaptureLost(TShiftState shift) {
  if (!leftHeld_) return false;
  leftHeld_ = false;
  form_->RunHandler([&] { form_->FormMouseUp(TMouseButton::mbLeft, shift, -1, -1); });
  return true;
}

void Input::Motion(TShiftState shift, int x, int y) {
  form_->RunHandler([&] { form_->FormMouseMove(shift, x, y); });
}

void Input::Wheel(int delta, TShiftState shift) {
  wheel_ += delta;
  while (wheel_ >= kWheelNotch) {
    wheel_ -= kWheelNotch;
    form_->RunHandler([&] { form_->FormMouseWheelUp(shift); });
  }
  while (wheel_ <= -kWheelNotch) {
    wheel_ += kWheelNotch;
    form_->RunHandler([&] { form_->FormMouseWheelDown(shift); });
  }
}

void Input::TimerFired() {
  if (!timer_.Running()) return;
  timer_.Tick(
      [&] {
        form_->RunHandler([&] { form_->MouseTimerTimer(); });
        return timer_.Running();  // false: the handler closed the ruler
      },
      [&] { system_.LookAtRest(); });
}

void Input::ScreenChanged() {
  form_->RunHandler([&] { form_->ScreenChanged(); });
}

}  // namespace ruler
