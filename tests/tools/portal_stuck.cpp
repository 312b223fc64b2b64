// A screen sharing portal that is stuck: it takes the portal's name on the
// session bus (DBUS_SESSION_BUS_ADDRESS) and answers nothing, as a portal
// whose back end hangs does. Prints "ready" once it holds the name, then the
// member of each call it receives (and leaves unanswered), one a line.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>

namespace {

int Swallow(sd_bus_message* m, void*, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
  const char* member = sd_bus_message_get_member(m);
  std::printf("%s\n", member ? member : "?");
  std::fflush(stdout);
  return 1;  // taken: no reply, not even an error
}

}  // namespace

int main() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    std::fprintf(stderr, "portal_stuck: no session bus\n");
    return 1;
  }
  sd_bus_add_filter(bus, nullptr, Swallow, nullptr);
  if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
    std::fprintf(stderr, "portal_stuck: the portal's name is taken\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r == 0) sd_bus_wait(bus, UINT64_MAX);
  }
}
