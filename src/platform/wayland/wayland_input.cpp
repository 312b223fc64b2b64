// The seat's pointer and keyboard, translated for ui/input.h (which keeps
// the rules of key ownership, the wheel and the drag): positions on our
// surfaces as the desktop's pixels, buttons, the wheel, double-clicks as X11
// tells them; keys through the compositor's keymap (xkbcommon), the form's
// key from the key's first level as X11's ruler takes it, the modifiers, and
// the repeat the compositor asks for, from a timerfd.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/linux/keysym_keys.h"
#include "platform/wayland/wayland_box.h"
#include "platform/wayland/wayland_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

using State = WaylandPlatform::State;
using Surface = WaylandPlatform::State::Surface;

TShiftState ShiftOfKey(std::uint16_t key) {
  return key == vk::Shift ? ssShift : key == vk::Control ? ssCtrl : key == vk::Menu ? ssAlt : 0;
}

// --- The pointer
void PointerAt(State& w, wl_fixed_t sx, wl_fixed_t sy) {
  Surface* s = w.pointerOn;
  if (!s) return;
  w.pointerX = wl_fixed_to_double(sx);
  w.pointerY = wl_fixed_to_double(sy);
  const TPoint local{PixelOf(w.pointerX, s->scale), PixelOf(w.pointerY, s->scale)};
  auto from = [&](TPoint origin) {
    return TPoint{Clamp32(std::int64_t{origin.X} + local.X), Clamp32(std::int64_t{origin.Y} + local.Y)};
  };
  TPoint p = from(s->input ? s->eventOrigin : s->shownAt);
  if (s == w.grabbed) {
    // A button held since a press on this surface: some compositors (sway)
    // count the moves from where the surface stood at the press for as long
    // as the button is held, others from where it stands. Which one is
    // learnt from the moves themselves: the pointer goes on from where it
    // was, and a count from the wrong place jumps by the surface's move.
    const TPoint atPress = from(w.grabOrigin);
    if (w.grabModel == 1) {
      p = atPress;
    } else if (w.grabModel < 0 && !(atPress == p)) {
      auto far = [&](TPoint q) {
        return std::abs(std::int64_t{q.X} - w.pointerPixel.X) + std::abs(std::int64_t{q.Y} - w.pointerPixel.Y);
      };
      const bool pressCounts = far(atPress) < far(p);
      if (pressCounts) p = atPress;
      int& votes = pressCounts ? w.grabVotes[1] : w.grabVotes[0];
      if (++votes >= 3) w.grabModel = pressCounts ? 1 : 0;
    }
  }
  w.pointerPixel = p;
  w.pointerSeen = true;
}

void Enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
  State& w = *static_cast<State*>(data);
  w.pointerOn = w.SurfaceOf(surface);
  w.enterSerial = serial;
  w.SetCursor(serial);
  PointerAt(w, sx, sy);
  w.input.PointerMoved();
}

void Leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
  State& w = *static_cast<State*>(data);
  w.grabbed = nullptr;  // a grab ends with the pointer's leaving
  w.buttonsHeld = 0;
  w.pointerOn = nullptr;  // where it was seen last stays the pointer's place
}

void Motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
  State& w = *static_cast<State*>(data);
  if (!w.pointerOn) return;
  PointerAt(w, sx, sy);
  if (w.capturing) return;
  if (w.box) {
    if (w.pointerOn == &w.boxSurface) w.box->Motion(w.pointerPixel);
    return;
  }
  w.input.PointerMoved();
  const TPoint p = w.InWindow(w.pointerPixel);
  w.input.Motion(w.Shift(), p.X, p.Y);
}

void Button(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
            std::uint32_t state) {
  State& w = *static_cast<State*>(data);
  w.lastSerial = serial;
  const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (down && w.buttonsHeld++ == 0 && w.pointerOn && w.pointerOn->input) {
    w.grabbed = w.pointerOn;  // the compositor's implicit grab: its moves come here until every button is up
    w.grabOrigin = w.pointerOn->eventOrigin;
  }
  if (!down && w.buttonsHeld > 0 && --w.buttonsHeld == 0) w.grabbed = nullptr;
  if (w.capturing) return;
  if (w.box) {
    if (w.pointerOn == &w.boxSurface && button == BTN_LEFT) w.box->Button(w.pointerPixel, down);
    return;
  }
  // The frozen screen's clicks reach no one (a drag begun on the ruler stays on it).
  if (w.IsFrozen(w.pointerOn)) return;
  TMouseButton b;
  if (button == BTN_LEFT) b = TMouseButton::mbLeft;
  else if (button == BTN_RIGHT) b = TMouseButton::mbRight;
  else if (button == BTN_MIDDLE) b = TMouseButton::mbMiddle;
  else return;
  const TPoint p = w.InWindow(w.pointerPixel);
  if (down) {
    const bool dbl = b == TMouseButton::mbLeft && w.IsDoubleClick(time, w.pointerPixel);
    w.input.ButtonDown(b, w.Shift(), p.X, p.Y, dbl);
  } else {
    w.input.ButtonUp(b, w.Shift(), p.X, p.Y);
  }
}

// The wheel: a notch is one discrete step where the compositor counts them;
// else 15 units of scrolling, what wlroots gives a notch of a mouse wheel.
constexpr double kUnitsPerNotch = 15;

void Axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
  State& w = *static_cast<State*>(data);
  if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || w.box || w.capturing || w.IsFrozen(w.pointerOn)) return;
  if (w.sawDiscrete) return;  // counted in steps already, this frame
  w.wheelSmooth += wl_fixed_to_double(value);
  const int delta = static_cast<int>(std::lround(-w.wheelSmooth * Input::kWheelNotch / kUnitsPerNotch));
  if (delta == 0) return;
  w.wheelSmooth = 0;
  w.input.Wheel(delta, w.Shift());
}

void Frame(void* data, wl_pointer*) { static_cast<State*>(data)->sawDiscrete = false; }
void AxisSource(void*, wl_pointer*, std::uint32_t) {}
void AxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void AxisDiscrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
  State& w = *static_cast<State*>(data);
  if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
  w.sawDiscrete = true;
  if (w.box || w.capturing || w.IsFrozen(w.pointerOn)) return;
  w.wheelSmooth = 0;
  w.input.Wheel(-discrete * Input::kWheelNotch, w.Shift());
}

// (Seat version 8's high-resolution wheel is never sent: version 5 is asked for.)
void AxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener kPointerListener = {Enter, Leave, Motion, Button, Axis, Frame, AxisSource, AxisStop,
                                              AxisDiscrete, AxisValue120};

// --- The keyboard
void Keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  State& w = *static_cast<State*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !w.xkb) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(w.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  if (w.keyState) xkb_state_unref(w.keyState);
  if (w.keymap) xkb_keymap_unref(w.keymap);
  w.keymap = keymap;
  w.keyState = xkb_state_new(keymap);
}

void KeyboardEnter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array* keys) {
  State& w = *static_cast<State*>(data);
  w.lastSerial = serial;
  w.keyboardHere = true;
  w.keyboardOn = surface;
  const auto* on = w.SurfaceOf(surface);
  if (on == &w.ruler || on == &w.spill) w.DropRetired(true);  // the keys are the new ruler's now
  if (w.box) return;
  if (on != &w.ruler && on != &w.spill && !w.IsFrozen(on)) return;
  std::bitset<Input::kKeyCodes> down;
  const auto* k = static_cast<const std::uint32_t*>(keys->data);
  for (size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i) down[(k[i] + 8) & 0xFF] = true;
  w.input.FocusGained(down);
}

}  // namespace

void StopRepeat(State& w) {
  w.repeatKey = 0;
  if (w.repeatFd < 0) return;
  itimerspec off{};
  timerfd_settime(w.repeatFd, 0, &off, nullptr);
}

namespace {

void KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  State& w = *static_cast<State*>(data);
  w.keyboardHere = false;
  w.keyboardOn = nullptr;
  w.modifierKeys.clear();
  StopRepeat(w);
  if (!w.box) w.input.FocusLost();
}

void KeyEvent(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  State& w = *static_cast<State*>(data);
  w.lastSerial = serial;
  w.Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}

void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
               std::uint32_t locked, std::uint32_t group) {
  State& w = *static_cast<State*>(data);
  if (w.keyState) xkb_state_update_mask(w.keyState, depressed, latched, locked, 0, 0, group);
}

void RepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  State& w = *static_cast<State*>(data);
  w.repeatRate = std::max(rate, 0);
  w.repeatDelay = std::max(delay, 0);
}

const wl_keyboard_listener kKeyboardListener = {Keymap, KeyboardEnter, KeyboardLeave, KeyEvent, Modifiers, RepeatInfo};

}  // namespace

void WatchPointer(State& w) { wl_pointer_add_listener(w.pointer, &kPointerListener, &w); }
void WatchKeyboard(State& w) { wl_keyboard_add_listener(w.keyboard, &kKeyboardListener, &w); }

void OpenInput(State& w) {
  w.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  w.repeatFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

void CloseInput(State& w) {
  if (w.cursorSurface) wl_surface_destroy(w.cursorSurface);
  if (w.cursorTheme) wl_cursor_theme_destroy(w.cursorTheme);
  if (w.keyState) xkb_state_unref(w.keyState);
  if (w.keymap) xkb_keymap_unref(w.keymap);
  if (w.xkb) xkb_context_unref(w.xkb);
  if (w.repeatFd >= 0) close(w.repeatFd);
  if (w.pointer) wl_pointer_release(w.pointer);
  if (w.keyboard) wl_keyboard_release(w.keyboard);
  w.cursorSurface = nullptr;
  w.cursorTheme = nullptr;
  w.keyState = nullptr;
  w.keymap = nullptr;
  w.xkb = nullptr;
  w.repeatFd = -1;
  w.pointer = nullptr;
  w.keyboard = nullptr;
}

// The compositor's modifiers, and the modifier keys held down here: a
// virtual keyboard's modifiers may never be told as such.
TShiftState WaylandPlatform::State::Shift() const {
  TShiftState s = 0;
  for (const auto& [code, held] : modifierKeys) s |= held;
  if (!keyState) return s;
  if (xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0) s |= ssShift;
  if (xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0) s |= ssCtrl;
  if (xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0) s |= ssAlt;
  return s;
}

// In the window's coordinates as the form knows them: from where the ruler
// stands now, moved or not yet.
TPoint WaylandPlatform::State::InWindow(TPoint pixel) const {
  const TPoint at = ruler.shownAt;
  return {Clamp32(std::int64_t{pixel.X} - at.X), Clamp32(std::int64_t{pixel.Y} - at.Y)};
}

bool WaylandPlatform::State::IsDoubleClick(std::uint32_t time, TPoint at) {
  // A second press soon and near the first; a third starts a new pair.
  const bool dbl = haveLastLeft && !lastWasDouble && time - lastLeftPress <= 500 &&
                   std::abs(at.X - lastLeftAt.X) <= 2 && std::abs(at.Y - lastLeftAt.Y) <= 2;
  haveLastLeft = true;
  lastWasDouble = dbl;
  lastLeftPress = time;
  lastLeftAt = at;
  return dbl;
}

// The pointer's image over our surfaces: the theme's arrow, at the
// surface's scale; none when no theme can be loaded.
void WaylandPlatform::State::SetCursor(std::uint32_t serial) {
  if (!pointer) return;
  if (capturing) {  // not in the picture
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    return;
  }
  const int scale = pointerOn ? std::max(pointerOn->scale, 1) : 1;
  if (!cursorTheme || cursorScale != scale) {
    if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
    int size = 24;
    if (const char* env = std::getenv("XCURSOR_SIZE")) size = std::clamp(std::atoi(env), 8, 256);
    cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, shm);
    cursorScale = scale;
  }
  wl_cursor* cursor = cursorTheme ? wl_cursor_theme_get_cursor(cursorTheme, "left_ptr") : nullptr;
  if (!cursor) cursor = cursorTheme ? wl_cursor_theme_get_cursor(cursorTheme, "default") : nullptr;
  if (!cursor || cursor->image_count == 0) {
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    return;
  }
  wl_cursor_image* image = cursor->images[0];
  if (!cursorSurface) cursorSurface = wl_compositor_create_surface(compositor);
  wl_surface_set_buffer_scale(cursorSurface, scale);
  wl_surface_attach(cursorSurface, wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage(cursorSurface, 0, 0, static_cast<std::int32_t>(image->width), static_cast<std::int32_t>(image->height));
  wl_surface_commit(cursorSurface);
  wl_pointer_set_cursor(pointer, serial, cursorSurface, static_cast<std::int32_t>(image->hotspot_x) / scale,
                        static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void WaylandPlatform::State::Key(std::uint32_t key, bool down) {
  if (!keymap || !keyState) return;
  if (capturing) {
    // Handled once the screen is read; a release stops the repeat now.
    if (!down && key == repeatKey) StopRepeat(*this);
    deferredKeys.push_back({key, down});
    return;
  }
  const xkb_keycode_t code = key + 8;
  // The key's first level, whatever the modifiers: Shift+= is still the = key.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState, code);
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(keymap, code, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
  const std::uint16_t vkey = n > 0 ? VirtualKeyOfKeysym(syms[0]) : 0;
  if (box) {
    if (down) box->Key(vkey);
    return;
  }
  const TShiftState own = ShiftOfKey(vkey);
  if (own) {
    auto it = std::find_if(modifierKeys.begin(), modifierKeys.end(), [&](const auto& m) { return m.first == key; });
    if (down && it == modifierKeys.end()) modifierKeys.push_back({key, own});
    if (!down && it != modifierKeys.end()) modifierKeys.erase(it);
  }
  const TShiftState shift = Shift();
  if (down) {
    if (repeatRate > 0 && xkb_keymap_key_repeats(keymap, code) && repeatFd >= 0) {
      repeatKey = key;
      itimerspec t{};
      t.it_value.tv_sec = repeatDelay / 1000;
      t.it_value.tv_nsec = static_cast<long>(repeatDelay % 1000) * 1000000 + (repeatDelay == 0 ? 1 : 0);
      const long every = 1000000000L / repeatRate;
      t.it_interval.tv_sec = every / 1000000000L;
      t.it_interval.tv_nsec = every % 1000000000L;
      timerfd_settime(repeatFd, 0, &t, nullptr);
    }
    input.KeyDown(code & 0xFF, vkey, shift | own, false);
  } else {
    if (key == repeatKey) StopRepeat(*this);
    input.KeyUp(code & 0xFF, vkey, shift & ~own);
  }
}

void WaylandPlatform::State::RepeatFired() {
  std::uint64_t times = 0;
  if (read(repeatFd, &times, sizeof times) != sizeof times || !repeatKey || !keyboardHere) return;
  const xkb_keycode_t code = repeatKey + 8;
  const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState, code);
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(keymap, code, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
  const std::uint16_t vkey = n > 0 ? VirtualKeyOfKeysym(syms[0]) : 0;
  // A late loop catches up by a few repeats, not by a burst.
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(times, 3) && repeatKey && !box; ++i)
    input.KeyDown(code & 0xFF, vkey, Shift() | ShiftOfKey(vkey), true);
}

// Wayland lets no program move the pointer.
void WaylandPlatform::SetCursorPos(TPoint) {}

TPoint WaylandPlatform::GetCursorPos() { return w_->ToScreen(w_->pointerPixel); }

void WaylandPlatform::CancelMouseCapture() {
  State& w = *w_;
  if (w.input.Dragging()) w.input.CaptureLost(0);
}

// Keys from any program need the desktop's own shortcuts here.
void WaylandPlatform::GrabGlobalKeys(const std::vector<KeyChord>&) {
  State& w = *w_;
  if (!w.form) return;
  w.form->GlobalKeyRefused(-1, Tr("this Wayland desktop gives no program keys of its own; bind them in its settings"));
}

}  // namespace ruler
