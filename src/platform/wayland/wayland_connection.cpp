// The display, the registry's globals, the outputs (wl_output and
// xdg-output) and their layout, the seat, the signals; the monitors as the
// form asks for them.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tr.h"
#include "platform/linux/clock.h"
#include "platform/wayland/wayland_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

int g_signalWrite = -1;

void OnSignal(int) {
  const char c = 0;
  ssize_t ignored = write(g_signalWrite, &c, 1);
  (void)ignored;
}

using State = WaylandPlatform::State;
using Output = WaylandPlatform::State::Output;

// --- wl_output
void OutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t mmW, std::int32_t mmH,
                    std::int32_t, const char* make, const char* model, std::int32_t transform) {
  auto& o = *static_cast<Output*>(data);
  o.x = x;
  o.y = y;
  o.mmW = mmW;
  o.mmH = mmH;
  if (o.make.empty() && make) o.make = make;
  if (o.model.empty() && model) o.model = model;
  o.transform = transform;
}
void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  auto& o = *static_cast<Output*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o.modeW = width;
    o.modeH = height;
  }
}
void OutputDone(void* data, wl_output*) { static_cast<Output*>(data)->w->OutputsChanged(); }
void OutputScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<Output*>(data)->scale = std::clamp(factor, 1, kMaxFaceScale);
}
void OutputName(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name ? name : ""; }
void OutputDescription(void* data, wl_output*, const char* d) {
  static_cast<Output*>(data)->description = d ? d : "";
}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName,
                                            OutputDescription};

// --- xdg-output: the logical place and size
void XdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto& o = *static_cast<Output*>(data);
  const int w = o.logical.Width(), h = o.logical.Height();
  o.logical = {x, y, x + w, y + h};
  o.haveLogical = true;
}
void XdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto& o = *static_cast<Output*>(data);
  o.logical.Right = o.logical.Left + width;
  o.logical.Bottom = o.logical.Top + height;
  o.haveLogical = true;
}
void XdgDone(void* data, zxdg_output_v1*) { static_cast<Output*>(data)->w->OutputsChanged(); }
void XdgName(void* data, zxdg_output_v1*, const char* name) {
  auto& o = *static_cast<Output*>(data);
  if (o.name.empty() && name) o.name = name;
}
void XdgDescription(void* data, zxdg_output_v1*, const char* d) {
  auto& o = *static_cast<Output*>(data);
  if (o.description.empty() && d) o.description = d;
}
const zxdg_output_v1_listener kXdgOutputListener = {XdgPosition, XdgSize, XdgDone, XdgName, XdgDescription};

void WatchXdg(State& w, Output& o) {
  if (!w.xdgOutputs || o.xdg) return;
  o.xdg = zxdg_output_manager_v1_get_xdg_output(w.xdgOutputs, o.output);
  zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
}

// --- The seat
void SeatCapabilities(void* data, wl_seat*, std::uint32_t caps);
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

void SeatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
  auto& w = *static_cast<State*>(data);
  const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER, keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !w.pointer) {
    w.pointer = wl_seat_get_pointer(seat);
    WatchPointer(w);
  } else if (!pointer && w.pointer) {
    wl_pointer_release(w.pointer);
    w.pointer = nullptr;
    w.pointerOn = nullptr;
  }
  if (keyboard && !w.keyboard) {
    w.keyboard = wl_seat_get_keyboard(seat);
    WatchKeyboard(w);
  } else if (!keyboard && w.keyboard) {
    wl_keyboard_release(w.keyboard);
    w.keyboard = nullptr;
    if (w.keyboardHere) {
      w.keyboardHere = false;
      w.input.FocusLost();
    }
  }
}

// --- The registry
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto& w = *static_cast<State*>(data);
  const std::string_view i(interface);
  if (i == wl_compositor_interface.name) {
    w.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface,
                                                                std::min(version, 4u)));
  } else if (i == wl_shm_interface.name) {
    w.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (i == wl_seat_interface.name && !w.seat) {
    w.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(w.seat, &kSeatListener, &w);
  } else if (i == zwlr_layer_shell_v1_interface.name) {
    w.layerShellVersion = std::min(version, 4u);
    w.layerShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, w.layerShellVersion));
  } else if (i == zxdg_output_manager_v1_interface.name) {
    w.xdgOutputs = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
    for (auto& o : w.outputs) WatchXdg(w, *o);
  } else if (i == zwlr_screencopy_manager_v1_interface.name) {
    w.screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
  } else if (i == ext_output_image_capture_source_manager_v1_interface.name) {
    w.extSources = static_cast<ext_output_image_capture_source_manager_v1*>(
        wl_registry_bind(registry, name, &ext_output_image_capture_source_manager_v1_interface, 1));
  } else if (i == ext_image_copy_capture_manager_v1_interface.name) {
    w.extCopies = static_cast<ext_image_copy_capture_manager_v1*>(
        wl_registry_bind(registry, name, &ext_image_copy_capture_manager_v1_interface, 1));
  } else if (i == wl_data_device_manager_interface.name) {
    w.dataDeviceManager = static_cast<wl_data_device_manager*>(
        wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min(version, 3u)));
  } else if (i == wl_output_interface.name) {
    auto o = std::make_unique<Output>();
    o->w = &w;
    o->global = name;
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    WatchXdg(w, *o);
    w.outputs.push_back(std::move(o));
  }
}

void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& w = *static_cast<State*>(data);
  for (auto it = w.outputs.begin(); it != w.outputs.end(); ++it) {
    if ((*it)->global != name) continue;
    Output* gone = it->get();
    w.OutputGone(*gone);
    if (gone->xdg) zxdg_output_v1_destroy(gone->xdg);
    wl_output_release(gone->output);
    w.outputs.erase(it);
    w.OutputsChanged();
    return;
  }
}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void NoGlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

// --- The layout -------------------------------------------------------------------

void WaylandPlatform::State::LayOutOutputs() {
  std::vector<OutputPlace> places;
  for (const auto& o : outputs) {
    TRect logical = o->logical;
    if (!o->haveLogical || logical.Empty()) {
      // No xdg-output: the mode's size over the scale, at wl_output's place.
      const int s = std::max(o->scale, 1);
      logical = {o->x, o->y, o->x + std::max(o->modeW, 1) / s, o->y + std::max(o->modeH, 1) / s};
    }
    places.push_back({logical, o->scale});
  }
  const std::vector<TRect> pixels = PixelLayout(places);
  for (size_t i = 0; i < outputs.size(); ++i) outputs[i]->pixels = pixels[i];
  primary = PrimaryOutput(places);
  primaryPixels = primary >= 0 ? pixels[static_cast<size_t>(primary)] : TRect{0, 0, 1920, 1080};
}

void WaylandPlatform::State::OutputsChanged() {
  const TRect oldPrimary = primaryPixels;
  LayOutOutputs();
  FollowRuler();  // the outputs it lies across may have changed
  if (!form || !ruler.surface) return;
  // Screen points start at the primary output: when it moves, the ruler
  // stays where it is on the desktop and its point changes.
  if (oldPrimary.Left != primaryPixels.Left || oldPrimary.Top != primaryPixels.Top) {
    const int dx = primaryPixels.Left - oldPrimary.Left, dy = primaryPixels.Top - oldPrimary.Top;
    form->RunHandler([&] {
      form->SetLeft(WrapSub(form->Left(), dx));
      form->SetTop(WrapSub(form->Top(), dy));
    });
  }
  input.ScreenChanged();
}

void WaylandPlatform::State::OutputGone(Output& o) {
  auto away = [&](Surface& s) {
    if (s.on != &o) return;
    Destroy(s);  // made again on another output at its next showing
    s.on = nullptr;
  };
  away(ruler);
  away(spill);
  for (auto& f : frozen) away(*f);
  for (Surface& s : overlays) away(s);
  if (ruler.shown) Place(ruler, ruler.at, ruler.w_, ruler.h_);
}

WaylandPlatform::State::Output* WaylandPlatform::State::OutputAt(TPoint pixel, const TRect& window) {
  if (outputs.empty()) return nullptr;
  std::vector<TRect> all;
  for (const auto& o : outputs) all.push_back(o->pixels);
  const int i = OutputFor(all, pixel, window, std::max(primary, 0));
  return outputs[static_cast<size_t>(i)].get();
}

TPoint WaylandPlatform::State::ToPixels(TPoint p) const {
  return {Clamp32(std::int64_t{p.X} + primaryPixels.Left), Clamp32(std::int64_t{p.Y} + primaryPixels.Top)};
}

TPoint WaylandPlatform::State::ToScreen(TPoint p) const {
  return {Clamp32(std::int64_t{p.X} - primaryPixels.Left), Clamp32(std::int64_t{p.Y} - primaryPixels.Top)};
}

TMonitorInfo WaylandPlatform::State::InfoOf(const Output& o) const {
  TMonitorInfo m;
  const TPoint a = ToScreen({o.pixels.Left, o.pixels.Top}), b = ToScreen({o.pixels.Right, o.pixels.Bottom});
  m.Bounds = {a.X, a.Y, b.X, b.Y};
  m.Scale = std::max(o.scale, 1);
  // The ruler's buffers are drawn at the output's scale: one pixel of the
  // face is one of the screen's.
  m.DesktopScale = m.Scale;
  m.PhysicalPerPoint = 1.0;
  const bool turned = o.transform % 2 == 1;  // 90 or 270 degrees: the millimetres are the panel's
  m.WidthMm = turned ? o.mmH : o.mmW;
  m.HeightMm = turned ? o.mmW : o.mmH;
  // Who it is: what the compositor says of the panel (make, model and its
  // description, which names the serial where it knows one), and the
  // connector it is on.
  std::string id;
  for (const std::string* part : {&o.make, &o.model, &o.description, &o.name}) {
    if (part->empty()) continue;
    if (!id.empty()) id += ' ';
    id += *part;
  }
  m.Id = id;
  return m;
}

TSize WaylandPlatform::PrimaryScreenSize() {
  const TRect& p = w_->primaryPixels;
  return {p.Width(), p.Height()};
}

TMonitorInfo WaylandPlatform::MonitorAt(TPoint p) {
  State& w = *w_;
  if (w.outputs.empty()) {
    TMonitorInfo m;
    m.Bounds = {0, 0, w.primaryPixels.Width(), w.primaryPixels.Height()};
    return m;
  }
  const TPoint px = w.ToPixels(p);
  for (const auto& o : w.outputs)
    if (o->pixels.Contains(px)) return w.InfoOf(*o);
  return w.InfoOf(*w.outputs[static_cast<size_t>(std::max(w.primary, 0))]);
}

std::vector<TRect> WaylandPlatform::MonitorBounds() {
  State& w = *w_;
  std::vector<TRect> all;
  for (const auto& o : w.outputs) all.push_back(w.InfoOf(*o).Bounds);
  if (all.empty()) all.push_back({0, 0, w.primaryPixels.Width(), w.primaryPixels.Height()});
  else if (w.primary > 0) std::swap(all.front(), all[static_cast<size_t>(w.primary)]);
  return all;
}

void WaylandPlatform::SetTextScale(int scale) { w_->textScale = std::max(scale, 1); }

const SystemColors& WaylandPlatform::SysColors() { return SystemColors::Classic(); }

std::int64_t WaylandPlatform::Milliseconds() { return NowMs(); }

// --- Opening ----------------------------------------------------------------------

bool WaylandPlatform::CompositorSuitsNativeRuler() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return false;
  struct Found {
    bool layerShell = false, screencopy = false, extSources = false, extCopies = false;
  } found;
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
        auto& f = *static_cast<Found*>(data);
        if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) f.layerShell = true;
        if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) f.screencopy = true;
        if (std::strcmp(interface, ext_output_image_capture_source_manager_v1_interface.name) == 0)
          f.extSources = true;
        if (std::strcmp(interface, ext_image_copy_capture_manager_v1_interface.name) == 0) f.extCopies = true;
      },
      NoGlobalRemove};
  wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &listener, &found);
  wl_display_roundtrip(d);
  wl_registry_destroy(r);
  wl_display_disconnect(d);
  // The layer shell and a copy of the outputs, as wlroots desktops offer
  // them: KWin has a layer shell too, but no copy of its screen for
  // programs, and there the portal sees more.
  return found.layerShell && (found.screencopy || (found.extSources && found.extCopies));
}

WaylandPlatform::WaylandPlatform() : w_(std::make_unique<State>()) {
  for (int i = 0; i < kOverlayCount; ++i) {
    w_->overlays[static_cast<size_t>(i)].name = OverlayName(i);
    w_->overlays[static_cast<size_t>(i)].w = w_.get();
  }
  w_->ruler.w = w_.get();
  w_->ruler.name = "ruler";
  w_->ruler.input = true;
  w_->spill.w = w_.get();
  w_->spill.name = "ruler";
  w_->spill.input = true;
}

WaylandPlatform::~WaylandPlatform() {
  State& w = *w_;
  if (!w.display) return;
  w.Destroy(w.ruler);
  w.Destroy(w.spill);
  for (auto& f : w.frozen) w.Destroy(*f);
  if (w.screencopy) zwlr_screencopy_manager_v1_destroy(w.screencopy);
  if (w.extCopies) ext_image_copy_capture_manager_v1_destroy(w.extCopies);
  if (w.extSources) ext_output_image_capture_source_manager_v1_destroy(w.extSources);
  for (auto& s : w.overlays) w.Destroy(s);
  w.Destroy(w.boxSurface);
  w.DropRetired(true);
  CloseInput(w);
  if (w.source) wl_data_source_destroy(w.source);
  // Every global bound goes before the connection does (each by the request
  // its version has for it).
  const auto version = [](void* proxy) { return wl_proxy_get_version(static_cast<wl_proxy*>(proxy)); };
  for (auto& o : w.outputs) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    version(o->output) >= 3 ? wl_output_release(o->output) : wl_output_destroy(o->output);
  }
  w.outputs.clear();
  if (w.xdgOutputs) zxdg_output_manager_v1_destroy(w.xdgOutputs);
  if (w.layerShell) {
    if (version(w.layerShell) >= 3) zwlr_layer_shell_v1_destroy(w.layerShell);
    else wl_proxy_destroy(reinterpret_cast<wl_proxy*>(w.layerShell));
  }
  if (w.seat) version(w.seat) >= 5 ? wl_seat_release(w.seat) : wl_seat_destroy(w.seat);
  if (w.shm) wl_shm_destroy(w.shm);
  if (w.compositor) wl_compositor_destroy(w.compositor);
  if (w.registry) wl_registry_destroy(w.registry);
  // Events read but not yet handled hold what they name (and an offer of
  // the clipboard they bring): handled now, with nothing left listening but
  // the clipboard's device, which lets each offer go, they free it all.
  wl_display_dispatch_pending(w.display);
  if (w.dataDevice) {
    if (version(w.dataDevice) >= 2) wl_data_device_release(w.dataDevice);
    else wl_data_device_destroy(w.dataDevice);
  }
  if (w.dataDeviceManager) wl_data_device_manager_destroy(w.dataDeviceManager);
  wl_display_flush(w.display);
  wl_display_disconnect(w.display);
  for (int fd : w.signalPipe)
    if (fd >= 0) close(fd);
  g_signalWrite = -1;
}

bool WaylandPlatform::Open(std::string& why) {
  State& w = *w_;
  w.display = wl_display_connect(nullptr);
  if (!w.display) {
    why = Tr("cannot connect to the Wayland display");
    return false;
  }
  w.registry = wl_display_get_registry(w.display);
  wl_registry_add_listener(w.registry, &kRegistryListener, &w);
  wl_display_roundtrip(w.display);  // the globals
  wl_display_roundtrip(w.display);  // the outputs' and the seat's first events
  if (!w.compositor || !w.shm || !w.layerShell) {
    why = Tr("this Wayland desktop offers no layer shell (zwlr_layer_shell_v1); start the ruler with --x11");
    return false;
  }
  // How F reads the outputs.
  const char* capture = std::getenv("RULER_WAYLAND_CAPTURE");
  const CaptureWish wish = CaptureWishOf(capture ? capture : "");
  const bool ext = w.extSources && w.extCopies;
  const Capture chosen = ChooseCapture(wish, w.screencopy != nullptr, ext);
  w.captureExt = chosen == Capture::Ext;
  if (wish == CaptureWish::Unknown) {
    std::fprintf(stderr, "ruler: RULER_WAYLAND_CAPTURE=%s: %s\n", capture, Tr("neither wlr nor ext; ignored"));
  } else if ((wish == CaptureWish::Ext && chosen == Capture::Wlr) || (wish == CaptureWish::Wlr && chosen == Capture::Ext)) {
    std::fprintf(stderr, "ruler: RULER_WAYLAND_CAPTURE=%s: %s\n", capture,
                 Tr("this Wayland desktop does not offer that copy of its screen; the other one is used"));
  }
  w.LayOutOutputs();
  if (pipe2(w.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  g_signalWrite = w.signalPipe[1];
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  OpenInput(w);
  return true;
}

}  // namespace ruler
