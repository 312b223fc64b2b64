// The motion watch (x11_motion_watch.h): RECORD's flow of every pointer
// motion the server makes, on a connection of its own (libXtst loaded at the
// first rest), switched on while the ruler sleeps and off while it ticks; or
// else XInput 2.2's raw motion, selected on the root; chosen the first time
// the pointer rests, not at start.
#include "platform/x11/x11_motion_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include "platform/linux/loaded_library.h"

namespace ruler {

namespace {

// libXtst, loaded at the first rest (an X11 start pays nothing for it).
struct RecordApi {
  XRecordRange* (*AllocRange)() = nullptr;
  XRecordContext (*CreateContext)(Display*, int, XRecordClientSpec*, int, XRecordRange**, int) = nullptr;
  Status (*EnableContextAsync)(Display*, XRecordContext, XRecordInterceptProc, XPointer) = nullptr;
  void (*ProcessReplies)(Display*) = nullptr;
  Status (*DisableContext)(Display*, XRecordContext) = nullptr;
  void (*FreeData)(XRecordInterceptData*) = nullptr;
  Status (*FreeContext)(Display*, XRecordContext) = nullptr;
} recordApi;

bool LoadRecordApi() {
  static const bool loaded = [] {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    RecordApi& a = recordApi;
    return LoadFunction(lib, a.AllocRange, "XRecordAllocRange") &&
           LoadFunction(lib, a.CreateContext, "XRecordCreateContext") &&
           LoadFunction(lib, a.EnableContextAsync, "XRecordEnableContextAsync") &&
           LoadFunction(lib, a.ProcessReplies, "XRecordProcessReplies") &&
           LoadFunction(lib, a.DisableContext, "XRecordDisableContext") &&
           LoadFunction(lib, a.FreeData, "XRecordFreeData") && LoadFunction(lib, a.FreeContext, "XRecordFreeContext");
  }();
  return loaded;
}

// A motion the server made (moved by a hand or warped by anyone), or the
// end of a flow switched off.
void OnRecord(XPointer self, XRecordInterceptData* data) {
  auto& x = *reinterpret_cast<X11MotionWatch*>(self);
  if (data->category == XRecordFromServer) x.recordMoved = true;
  if (data->category == XRecordEndOfData) x.recordFlow = X11MotionWatch::RecordFlow::Off;
  recordApi.FreeData(data);
}

}  // namespace

bool X11MotionWatch::OpenRecord() {
  Display* dpy = x11.dpy;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "RECORD", &opcode, &event, &error) || !LoadRecordApi()) return false;
  // Its flow comes on a connection of its own; this one stays in charge of it.
  recordDpy = XOpenDisplay(DisplayString(dpy));
  if (!recordDpy) return false;
  XRecordRange* range = recordApi.AllocRange();
  if (range) {
    range->device_events.first = MotionNotify;  // nothing else: no keys, no clicks
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    recordContext = recordApi.CreateContext(dpy, 0, &clients, 1, &range, 1);
    XFree(range);
  }
  XSync(dpy, False);  // the context exists before the other connection asks for it
  if (!recordContext) {
    XCloseDisplay(recordDpy);
    recordDpy = nullptr;
    return false;
  }
  return true;
}

void X11MotionWatch::CloseRecord() {
  Display* dpy = x11.dpy;
  if (!recordDpy) return;
  if (recordFlow == RecordFlow::On) recordApi.DisableContext(dpy, recordContext);
  recordApi.FreeContext(dpy, recordContext);
  XCloseDisplay(recordDpy);
  recordDpy = nullptr;
  recordFlow = RecordFlow::Off;
}

void X11MotionWatch::RecordReplies() {
  recordApi.ProcessReplies(recordDpy);
  if (recordMoved) {
    recordMoved = false;
    moved();
  }
}

bool X11MotionWatch::OpenMotionWatch() {
  Display* dpy = x11.dpy;
  // Asked the first time the pointer rests, not at start: no round trip and
  // no library more before the first frame.
  if (watch == Watch::NotAskedYet) {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (recordAllowed && OpenRecord()) {
      watch = Watch::Record;
    } else if (XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) &&
               XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
      // 2.2, so that raw motion keeps coming while another client holds a grab.
      watch = Watch::RawMotion;
      xiOpcode = opcode;
    } else {
      watch = Watch::Nothing;
    }
  }
  return watch == Watch::Record || watch == Watch::RawMotion;
}

void X11MotionWatch::WatchMotion(bool on) {
  Display* dpy = x11.dpy;
  const Window root = x11.root;
  if (watch == Watch::RawMotion) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy, root, &mask, 1);
  }
  if (watch != Watch::Record) return;
  if (!on) {
    if (recordFlow == RecordFlow::On) {
      recordApi.DisableContext(dpy, recordContext);
      recordFlow = RecordFlow::Ending;  // until the data connection says so
    }
    return;
  }
  // A flow just switched off must have ended before it can start again; its
  // end is already on the way.
  for (int i = 0; recordFlow == RecordFlow::Ending && i < 50; ++i) {
    XFlush(dpy);
    pollfd fd{ConnectionNumber(recordDpy), POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) RecordReplies();
  }
  if (recordFlow != RecordFlow::Off) return;
  recordMoved = false;
  if (!recordApi.EnableContextAsync(recordDpy, recordContext, OnRecord, reinterpret_cast<XPointer>(this))) return;
  XFlush(recordDpy);
  recordFlow = RecordFlow::On;
}

}  // namespace ruler
