// Counts the requests one X client makes for a while, as the server's RECORD
// extension sees them: how many, how many bytes, and of which kinds. The
// client is the one that made WINDOW-ID. With "events", the events the server
// sends that client instead.
//
//   request_count WINDOW-ID MILLISECONDS [events]
//
// Prints "ready" once it listens, then "requests N bytes B" (or "events N
// bytes B") and one line per kind, most frequent first ("QueryPointer 310",
// "MIT-SHM 3 155": an extension's requests by their minor code; "Expose 12",
// "DAMAGE 0 40": an extension's events by their number from its first).
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "record_for.h"

namespace {

struct Count {
  long requests = 0;
  long bytes = 0;
  std::map<std::pair<int, int>, long> kinds;  // (major, minor or -1 for core requests)
  bool started = false;
};

void OnData(XPointer arg, XRecordInterceptData* d) {
  auto& c = *reinterpret_cast<Count*>(arg);
  if (d->category == XRecordStartOfData) c.started = true;
  if (d->category == XRecordFromClient && d->data_len >= 1) {
    ++c.requests;
    c.bytes += static_cast<long>(d->data_len) * 4;
    const int major = d->data[0];
    ++c.kinds[{major, major >= 128 ? d->data[1] : -1}];
  }
  if (d->category == XRecordFromServer && d->data_len >= 1) {  // only events are asked for
    ++c.requests;
    c.bytes += static_cast<long>(d->data_len) * 4;
    ++c.kinds[{d->data[0] & 0x7F, -1}];  // sent by a client or not
  }
  XRecordFreeData(d);
}

std::string CoreName(int major) {
  switch (major) {
    case X_GetWindowAttributes: return "GetWindowAttributes";
    case X_ConfigureWindow: return "ConfigureWindow";
    case X_QueryTree: return "QueryTree";
    case X_GetGeometry: return "GetGeometry";
    case X_QueryPointer: return "QueryPointer";
    case X_PutImage: return "PutImage";
    case X_GetImage: return "GetImage";
    case X_MapWindow: return "MapWindow";
    case X_UnmapWindow: return "UnmapWindow";
    case X_ChangeProperty: return "ChangeProperty";
    case X_GetInputFocus: return "GetInputFocus";
    case X_WarpPointer: return "WarpPointer";
    case X_SendEvent: return "SendEvent";
    case X_GetProperty: return "GetProperty";
    default: return "core " + std::to_string(major);
  }
}

std::string CoreEventName(int type) {
  switch (type) {
    case KeyPress: return "KeyPress";
    case KeyRelease: return "KeyRelease";
    case ButtonPress: return "ButtonPress";
    case ButtonRelease: return "ButtonRelease";
    case MotionNotify: return "MotionNotify";
    case FocusIn: return "FocusIn";
    case FocusOut: return "FocusOut";
    case Expose: return "Expose";
    case UnmapNotify: return "UnmapNotify";
    case MapNotify: return "MapNotify";
    case ConfigureNotify: return "ConfigureNotify";
    case PropertyNotify: return "PropertyNotify";
    case GenericEvent: return "GenericEvent";
    default: return "core event " + std::to_string(type);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "events")) {
    std::fprintf(stderr, "usage: request_count WINDOW-ID MILLISECONDS [events]\n");
    return 2;
  }
  const bool events = argc == 4;
  const XID window = std::strtoul(argv[1], nullptr, 0);
  const long ms = std::atol(argv[2]);
  Display* control = XOpenDisplay(nullptr);
  Display* data = XOpenDisplay(nullptr);
  if (!control || !data) {
    std::fprintf(stderr, "request_count: cannot open display\n");
    return 1;
  }
  // The extensions' names by their request code, and by their first event.
  std::map<int, std::string> extensions, eventBases;
  int n = 0;
  if (char** names = XListExtensions(control, &n)) {
    for (int i = 0; i < n; ++i) {
      int major = 0, event = 0, error = 0;
      if (XQueryExtension(control, names[i], &major, &event, &error)) {
        extensions[major] = names[i];
        if (event > 0) eventBases[event] = names[i];
      }
    }
    XFreeExtensionList(names);
  }
  XRecordRange* range = XRecordAllocRange();
  if (events) {
    range->delivered_events = {KeyPress, 255};
  } else {
    range->core_requests = {1, 127};
    range->ext_requests.ext_major = {128, 255};
    range->ext_requests.ext_minor = {0, 65535};
  }
  XRecordClientSpec client = window;  // the client that made this resource
  XRecordContext context = XRecordCreateContext(control, 0, &client, 1, &range, 1);
  XFree(range);
  XSync(control, False);
  Count count;
  if (!RecordFor(control, data, context, OnData, reinterpret_cast<XPointer>(&count), count.started, ms)) {
    std::fprintf(stderr, "request_count: no RECORD\n");
    return 1;
  }
  std::printf("%s %ld bytes %ld\n", events ? "events" : "requests", count.requests, count.bytes);
  std::vector<std::pair<long, std::string>> kinds;
  for (const auto& [kind, k] : count.kinds) {
    const auto [major, minor] = kind;
    std::string name;
    if (events) {
      // An extension's events follow its first; the core's come before every extension's.
      const auto base = eventBases.upper_bound(major);
      name = base == eventBases.begin() || major == GenericEvent
                 ? CoreEventName(major)
                 : std::prev(base)->second + " " + std::to_string(major - std::prev(base)->first);
    } else {
      name = minor < 0 ? CoreName(major)
                       : (extensions.count(major) ? extensions[major] : "extension " + std::to_string(major)) + " " +
                             std::to_string(minor);
    }
    kinds.emplace_back(k, name);
  }
  std::sort(kinds.rbegin(), kinds.rend());
  for (const auto& [k, name] : kinds) std::printf("%s %ld\n", name.c_str(), k);
  return 0;
}
