// The clipboard: Ctrl+C's text offered as the seat's selection through
// wl_data_device, for as long as the ruler runs and nothing else is copied.
// Wayland keeps no copy of its own: once the ruler exits the text is gone,
// unless a clipboard manager (wl-clip-persist, cliphist) took it.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/tr.h"
#include "platform/wayland/wayland_state.h"

namespace ruler {

namespace {

using State = WaylandPlatform::State;

constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"};

void Target(void*, wl_data_source*, const char*) {}

// A program pastes: the text goes down the pipe it gave, then the pipe is
// closed. The text is short (a colour, a few readouts): a pipe takes it at
// once, and a reader that has gone only ends the write.
void Send(void* data, wl_data_source*, const char*, std::int32_t fd) {
  State& w = *static_cast<State*>(data);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const char* p = w.clipboardText.data();
  size_t left = w.clipboardText.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}

void Cancelled(void* data, wl_data_source* source) {
  State& w = *static_cast<State*>(data);
  if (w.source == source) w.source = nullptr;
  wl_data_source_destroy(source);
}

void DndDropPerformed(void*, wl_data_source*) {}
void DndFinished(void*, wl_data_source*) {}
void Action(void*, wl_data_source*, std::uint32_t) {}

const wl_data_source_listener kSourceListener = {Target, Send, Cancelled, DndDropPerformed, DndFinished, Action};

// What other programs offer is not read: each offer is let go at once.
void DataOffer(void*, wl_data_device*, wl_data_offer* offer) { wl_data_offer_destroy(offer); }
void DndEnter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {}
void DndLeave(void*, wl_data_device*) {}
void DndMotion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void DndDrop(void*, wl_data_device*) {}
void Selection(void*, wl_data_device*, wl_data_offer*) {}

const wl_data_device_listener kDeviceListener = {DataOffer, DndEnter, DndLeave, DndMotion, DndDrop, Selection};

}  // namespace

void WaylandPlatform::CopyText(const std::string& utf8) {
  State& w = *w_;
  w.clipboardText = utf8;
  if (!w.dataDeviceManager || !w.seat) {
    if (!w.clipboardSaid) LogLine(Tr("ruler: this Wayland desktop has no clipboard for programs (wl_data_device)"));
    w.clipboardSaid = true;
    return;
  }
  if (!w.dataDevice) {
    w.dataDevice = wl_data_device_manager_get_data_device(w.dataDeviceManager, w.seat);
    wl_data_device_add_listener(w.dataDevice, &kDeviceListener, &w);
  }
  wl_data_source* source = wl_data_device_manager_create_data_source(w.dataDeviceManager);
  wl_data_source_add_listener(source, &kSourceListener, &w);
  for (const char* type : kTextTypes) wl_data_source_offer(source, type);
  // Set with the serial of the key or the click that copied.
  wl_data_device_set_selection(w.dataDevice, source, w.lastSerial);
  if (w.source) wl_data_source_destroy(w.source);  // what we offered before
  w.source = source;
}

}  // namespace ruler
