// Drives the pointer and the keyboard of a (headless) KDE Plasma session
// through KWin's fake input protocol (org_kde_kwin_fake_input), for the
// end-to-end tests. Reads commands from standard input, one a line, and
// answers "ok" or "error: ..." to each, as tests/tools/mutter_input does:
//
//   move X Y            the pointer to (X, Y) in the desktop's points
//   button N 1|0        pointer button (1 left, 2 middle, 3 right) down or up
//   key code:N 1|0      the evdev key code N down or up
//   tap code:N          down and up
//
// Prints "ready" once KWin has taken the device.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* g_input = nullptr;

void OnGlobal(void*, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t version) {
  if (std::strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    g_input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(reg, name, &org_kde_kwin_fake_input_interface, 4));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

bool KeyCode(const std::string& word, std::uint32_t& code) {
  if (word.rfind("code:", 0) != 0) return false;
  try {
    code = static_cast<std::uint32_t>(std::stoul(word.substr(5)));
  } catch (...) {
    return false;
  }
  return true;
}

std::string Run(wl_display* d, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "move") {
    double x = 0, y = 0;
    if (!(in >> x >> y)) return "error: move X Y";
    org_kde_kwin_fake_input_pointer_motion_absolute(g_input, wl_fixed_from_double(x), wl_fixed_from_double(y));
  } else if (verb == "button") {
    int n = 0, down = 0;
    if (!(in >> n >> down) || n < 1 || n > 3) return "error: button 1|2|3 1|0";
    const std::uint32_t codes[] = {BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
    org_kde_kwin_fake_input_button(g_input, codes[n - 1], down ? WL_POINTER_BUTTON_STATE_PRESSED
                                                               : WL_POINTER_BUTTON_STATE_RELEASED);
  } else if (verb == "key" || verb == "tap") {
    std::string word;
    std::uint32_t code = 0;
    int down = 1;
    if (!(in >> word) || !KeyCode(word, code) || (verb == "key" && !(in >> down))) return "error: key code:N 1|0";
    if (verb == "tap") {
      org_kde_kwin_fake_input_keyboard_key(g_input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
      org_kde_kwin_fake_input_keyboard_key(g_input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else {
      org_kde_kwin_fake_input_keyboard_key(g_input, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                               : WL_KEYBOARD_KEY_STATE_RELEASED);
    }
  } else {
    return "error: unknown command " + verb;
  }
  // Carried out once KWin has read it: the round trip.
  if (wl_display_roundtrip(d) < 0) return "error: the compositor went away";
  return "ok";
}

}  // namespace

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    std::printf("error: no Wayland display\n");
    return 1;
  }
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kRegistry, nullptr);
  wl_display_roundtrip(d);
  if (!g_input) {
    // KWin offers it only to a program it trusts: one whose file it could read by the path it runs from.
    std::printf("error: the compositor offers no fake input (version 4); KWin offers it only to a program whose "
                "file it can read by the path it was started from\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(g_input, "ruler tests", "drives the pointer and the keys of the tests");
  wl_display_roundtrip(d);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::printf("%s\n", Run(d, line).c_str());
    std::fflush(stdout);
  }
  wl_display_disconnect(d);
  return 0;
}
