// Drives the pointer and the keyboard of a (headless) GNOME session through
// org.gnome.Mutter.RemoteDesktop, for the end-to-end tests: a remote desktop
// session with a screen cast of the monitor (absolute motion needs a stream).
// Reads commands from standard input, one a line, and answers "ok" or
// "error: ..." to each:
//
//   move X Y            the pointer to (X, Y) on the monitor
//   button N 1|0        pointer button (1 left, 2 middle, 3 right) down or up
//   key KEY 1|0         a key down or up: an X keysym (hex or decimal), or
//                       code:N for the evdev key code N
//   tap KEY             down and up
//
// The session lives as long as this program.
#include <systemd/sd-bus.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kMutterRd = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kMutterSc = "org.gnome.Mutter.ScreenCast";

sd_bus* g_bus = nullptr;
std::string g_session, g_stream;

// One method call; `types` and what follows are its arguments, as sd_bus_message_append takes them.
bool CallV(const char* dest, const char* path, const char* iface, const char* member, sd_bus_message** reply,
           std::string& why, const char* types, va_list ap) {
  sd_bus_message* m = nullptr;
  sd_bus_message_new_method_call(g_bus, &m, dest, path, iface, member);
  int r = types ? sd_bus_message_appendv(m, types, ap) : 0;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  if (r >= 0) r = sd_bus_call(g_bus, m, 5000000, &err, reply);
  if (r < 0) why = std::string(member) + ": " + (err.message ? err.message : std::strerror(-r));
  sd_bus_error_free(&err);
  sd_bus_message_unref(m);
  return r >= 0;
}

bool Call(const char* dest, const char* path, const char* iface, const char* member, sd_bus_message** reply,
          std::string& why, const char* types, ...) {
  va_list ap;
  va_start(ap, types);
  const bool ok = CallV(dest, path, iface, member, reply, why, types, ap);
  va_end(ap);
  return ok;
}

// A call on the remote desktop session.
bool Notify(const char* member, std::string& why, const char* types, ...) {
  va_list ap;
  va_start(ap, types);
  const bool ok = CallV(kMutterRd, g_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", member, nullptr, why,
                        types, ap);
  va_end(ap);
  return ok;
}

bool Start(const char* connector, std::string& why) {
  if (sd_bus_open_user(&g_bus) < 0) {
    why = "no session bus";
    return false;
  }
  sd_bus_message* reply = nullptr;
  const char* path = nullptr;
  if (!Call(kMutterRd, "/org/gnome/Mutter/RemoteDesktop", kMutterRd, "CreateSession", &reply, why, nullptr))
    return false;
  sd_bus_message_read(reply, "o", &path);
  g_session = path;
  sd_bus_message_unref(reply);
  // The session's id ties a screen cast to it.
  char* id = nullptr;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  if (sd_bus_get_property_string(g_bus, kMutterRd, g_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                 "SessionId", &err, &id) < 0) {
    why = "no SessionId";
    sd_bus_error_free(&err);
    return false;
  }
  reply = nullptr;
  if (!Call(kMutterSc, "/org/gnome/Mutter/ScreenCast", kMutterSc, "CreateSession", &reply, why, "a{sv}", 1,
            "remote-desktop-session-id", "s", id))
    return false;
  std::free(id);
  sd_bus_message_read(reply, "o", &path);
  const std::string scSession = path;
  sd_bus_message_unref(reply);
  reply = nullptr;
  if (!Call(kMutterSc, scSession.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", &reply, why,
            "sa{sv}", connector, 0))
    return false;
  sd_bus_message_read(reply, "o", &path);
  g_stream = path;
  sd_bus_message_unref(reply);
  return Call(kMutterRd, g_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, why, "");
}

}  // namespace

int main(int argc, char** argv) {
  const char* connector = argc > 1 ? argv[1] : "Meta-0";
  std::string why;
  if (!Start(connector, why)) {
    std::printf("error: %s\n", why.c_str());
    return 1;
  }
  // NOTE: the first key of a new virtual keyboard is lost: one is spent here.
  Notify("NotifyKeyboardKeysym", why, "ub", 0xffe1u, 1);
  Notify("NotifyKeyboardKeysym", why, "ub", 0xffe1u, 0);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    bool ok = false;
    why.clear();
    if (cmd == "move") {
      double x = 0, y = 0;
      in >> x >> y;
      ok = Notify("NotifyPointerMotionAbsolute", why, "sdd", g_stream.c_str(), x, y);
    } else if (cmd == "button") {
      int n = 0, down = 0;
      in >> n >> down;
      const int code = n == 1 ? 0x110 : n == 2 ? 0x112 : 0x111;  // BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
      ok = Notify("NotifyPointerButton", why, "ib", code, down);
    } else if (cmd == "key" || cmd == "tap") {
      std::string sym;
      int down = 1;
      in >> sym;
      if (cmd == "key") in >> down;
      // "code:N" is an evdev key code, which needs no keymap; anything else a keysym.
      const bool code = sym.rfind("code:", 0) == 0;
      const char* member = code ? "NotifyKeyboardKeycode" : "NotifyKeyboardKeysym";
      const unsigned value = static_cast<unsigned>(std::strtoul(sym.c_str() + (code ? 5 : 0), nullptr, 0));
      ok = cmd == "key" ? Notify(member, why, "ub", value, down)
                        : Notify(member, why, "ub", value, 1) && Notify(member, why, "ub", value, 0);
    } else {
      why = "unknown command";
    }
    std::printf(ok ? "ok\n" : "error: %s\n", why.c_str());
    std::fflush(stdout);
  }
  return 0;
}
