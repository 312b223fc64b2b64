// Drives the pointer and the keyboard of a wlroots desktop (sway) for the
// end-to-end tests, through a virtual pointer and a virtual keyboard that
// live as long as this program: a device added and removed around each
// command would come and go before the desktop's clients saw it, and a
// client's wl_pointer taken while no pointer exists gets no events.
//
//   wlr_input WIDTH HEIGHT     the desktop's layout, in its logical pixels
//
// Prints "ready" once both devices exist, then reads commands from standard
// input, one a line, and answers "ok" once the desktop has taken each (or
// "error: ..."):
//
//   move X Y            the pointer to (X, Y) of the layout (fractions allowed)
//   layout W H          the layout is now W x H (after outputs changed)
//   button N 1|0        pointer button (1 left, 2 middle, 3 right) down or up
//   wheel N             N notches of the wheel, down (toward the user) if N > 0
//   key KEY 1|0         a key down or up: code:N for the evdev key code N, or
//                       an X keysym (hex or decimal) of the US layout
//   tap KEY             down and up
//
// Modifiers are keys as any other (code:29 is the left Ctrl): the desktop
// keeps their state from the keys.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* g_seat = nullptr;
zwlr_virtual_pointer_manager_v1* g_pointers = nullptr;
zwp_virtual_keyboard_manager_v1* g_keyboards = nullptr;

void OnGlobal(void*, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
  if (std::strcmp(iface, wl_seat_interface.name) == 0 && !g_seat)
    g_seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
  else if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    g_pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    g_keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(reg, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

std::uint32_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The US layout's keymap, sent to the desktop through a memory file; the
// evdev key code that types `sym` without a modifier, or 0.
xkb_keymap* g_keymap = nullptr;

bool SendKeymap(zwp_virtual_keyboard_v1* kb) {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  g_keymap = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  if (!g_keymap) return false;
  char* text = xkb_keymap_get_as_string(g_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("wlr-input-keymap", MFD_CLOEXEC);
  bool ok = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (ok) zwp_virtual_keyboard_v1_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
  if (fd >= 0) close(fd);
  return ok;
}

std::uint32_t CodeOf(xkb_keysym_t sym) {
  for (xkb_keycode_t k = xkb_keymap_min_keycode(g_keymap); k <= xkb_keymap_max_keycode(g_keymap); ++k) {
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(g_keymap, k, 0, 0, &syms);
    for (int i = 0; i < n; ++i)
      if (syms[i] == sym) return k - 8;  // xkb's key codes are evdev's plus 8
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wlr_input WIDTH HEIGHT\n");
    return 2;
  }
  double width = std::atof(argv[1]), height = std::atof(argv[2]);
  wl_display* dpy = wl_display_connect(nullptr);
  if (!dpy) {
    std::printf("error: no Wayland display\n");
    return 1;
  }
  wl_registry* reg = wl_display_get_registry(dpy);
  wl_registry_add_listener(reg, &kRegistry, nullptr);
  wl_display_roundtrip(dpy);
  if (!g_seat || !g_pointers || !g_keyboards) {
    std::printf("error: the desktop offers no seat, virtual pointer or virtual keyboard\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_pointers, g_seat);
  zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g_keyboards, g_seat);
  if (!SendKeymap(keyboard)) {
    std::printf("error: no keymap\n");
    return 1;
  }
  if (wl_display_roundtrip(dpy) < 0) {
    std::printf("error: the desktop refused the devices\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Absolute positions are sent as fractions of the layout: in thousandths of
  // its pixels, so that half pixels arrive as they are.
  constexpr double kSteps = 1000;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string why;
    if (cmd == "move") {
      double x = -1, y = -1;
      in >> x >> y;
      if (!in || x < 0 || y < 0 || x > width || y > height) {
        why = "no position in the layout";
      } else {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), static_cast<std::uint32_t>(std::lround(x * kSteps)),
                                                static_cast<std::uint32_t>(std::lround(y * kSteps)),
                                                static_cast<std::uint32_t>(std::lround(width * kSteps)),
                                                static_cast<std::uint32_t>(std::lround(height * kSteps)));
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else if (cmd == "layout") {
      double w = 0, h = 0;
      in >> w >> h;
      if (!in || w <= 0 || h <= 0) why = "no size";
      else width = w, height = h;
    } else if (cmd == "button") {
      int n = 0, down = -1;
      in >> n >> down;
      if (!in || n < 1 || n > 3 || (down != 0 && down != 1)) {
        why = "button N 1|0";
      } else {
        const std::uint32_t code = n == 1 ? 0x110 : n == 2 ? 0x112 : 0x111;  // BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
        zwlr_virtual_pointer_v1_button(pointer, Now(), code,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else if (cmd == "wheel") {
      int n = 0;
      in >> n;
      if (!in || n == 0) {
        why = "wheel N";
      } else {
        // One notch is 15 of wl_pointer's axis units, as a mouse's wheel sends.
        const std::uint32_t t = Now();
        zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer, t, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * n),
                                              n);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else if (cmd == "key" || cmd == "tap") {
      std::string name;
      int down = 1;
      in >> name;
      if (cmd == "key") in >> down;
      std::uint32_t code = 0;
      if (name.rfind("code:", 0) == 0) code = static_cast<std::uint32_t>(std::strtoul(name.c_str() + 5, nullptr, 0));
      else if (!name.empty()) code = CodeOf(static_cast<xkb_keysym_t>(std::strtoul(name.c_str(), nullptr, 0)));
      if (!in || code == 0 || (down != 0 && down != 1)) {
        why = "no such key: " + line;
      } else {
        const auto state = [](bool d) { return d ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED; };
        if (cmd == "tap") {
          zwp_virtual_keyboard_v1_key(keyboard, Now(), code, state(true));
          zwp_virtual_keyboard_v1_key(keyboard, Now(), code, state(false));
        } else {
          zwp_virtual_keyboard_v1_key(keyboard, Now(), code, state(down == 1));
        }
      }
    } else {
      why = "unknown command: " + line;
    }
    // Answered once the desktop has handled what was sent.
    if (why.empty() && wl_display_roundtrip(dpy) < 0) why = "the desktop closed the connection";
    std::printf("%s\n", why.empty() ? "ok" : ("error: " + why).c_str());
    std::fflush(stdout);
    if (wl_display_get_error(dpy)) return 1;
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(dpy);
  return 0;
}
