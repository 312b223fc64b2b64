// A native Wayland window of known colours, for the end-to-end tests: a
// fullscreen toplevel whose left half is one colour and right half another,
// drawn through wl_shm. Prints "shown WxH" once the compositor has given it
// its size and it is drawn, and runs until it is killed. With "nocursor" the
// pointer shows no image over it: a desktop that draws the pointer into its
// screen's pictures (sway) then leaves the colours as they are.
//
//   wayland_colours TITLE RRGGBB RRGGBB [nocursor]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

// Shows one fullscreen window in two colours and repaints it whenever the compositor configures
// it. The listeners are registered with null user data, so the callbacks share their state through
// these globals. The registry handler fills in the interfaces, the toplevel's configure stores the
// size, and the surface's configure acts on it by drawing. After the setup in main, everything
// runs from wl_display_dispatch.
wl_compositor* g_compositor = nullptr;
wl_shm* g_shm = nullptr;
xdg_wm_base* g_wmBase = nullptr;
wl_seat* g_seat = nullptr;
bool g_noCursor = false;
wl_surface* g_surface = nullptr;
std::uint32_t g_left = 0, g_right = 0;
int g_width = 0, g_height = 0;
bool g_shown = false;

// The seat is bound only for "nocursor", and only the first one; otherwise no pointer object
// exists and OnEnter never runs.
void OnGlobal(void*, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
  if (std::strcmp(iface, wl_compositor_interface.name) == 0)
    g_compositor = static_cast<wl_compositor*>(wl_registry_bind(reg, name, &wl_compositor_interface, 4));
  else if (std::strcmp(iface, wl_shm_interface.name) == 0)
    g_shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
  else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
    g_wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(reg, name, &xdg_wm_base_interface, 1));
  else if (std::strcmp(iface, wl_seat_interface.name) == 0 && g_noCursor && !g_seat)
    g_seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {OnPing};

// Each call makes a new buffer of exactly w x h pixels, 4 bytes each: 800x600 gives a stride of
// 3200 and 1920000 bytes.
void Draw(int w, int h) {
  const int stride = w * 4;
  const size_t size = static_cast<size_t>(stride) * h;
  const int fd = memfd_create("wayland-colours", MFD_CLOEXEC);
  // A new memfd is empty; without ftruncate, writing through the mapping would raise SIGBUS.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(1);
  auto* px = static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (px == MAP_FAILED) std::exit(1);
  // w / 2 rounds down, so an odd width gives the right side the extra column: of 5, columns 0-1
  // are left and 2-4 right.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = 0xFF000000u | (x < w / 2 ? g_left : g_right);
  munmap(px, size);
  wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
  // request was made, so both can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(g_surface, buffer, 0, 0);
  wl_surface_damage(g_surface, 0, 0, w, h);
  // The attached buffer and the damage are only pending until this commit.
  wl_surface_commit(g_surface);
}

// The acknowledgement has to precede the commit inside Draw, which then counts as the answer to
// this configure.
void OnSurfaceConfigure(void*, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  const int w = g_width > 0 ? g_width : 800, h = g_height > 0 ? g_height : 600;
  Draw(w, h);
  if (!g_shown && g_width > 0) {  // (a first configure may leave the size to the window)
    g_shown = true;
    std::printf("shown %dx%d\n", w, h);
    // Standard output to a pipe is fully buffered, so a waiting reader would not see the line
    // without this.
    std::fflush(stdout);
  }
}
const xdg_surface_listener kSurface = {OnSurfaceConfigure};

// Zero means the window may choose, so the last real size stays. Nothing is drawn here: the
// surface's configure closes the sequence.
void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
  if (w > 0 && h > 0) g_width = w, g_height = h;
}
void OnToplevelClose(void*, xdg_toplevel*) { std::exit(0); }
void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {OnToplevelConfigure, OnToplevelClose, OnToplevelBounds,
                                         OnToplevelCapabilities};

// A null surface hides the pointer's image. The request needs the serial of this enter and is
// repeated on every enter.
void OnEnter(void*, wl_pointer* p, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
  wl_pointer_set_cursor(p, serial, nullptr, 0, 0);
}
void OnLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void OnMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void OnButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
// The null entries belong to events newer than version 1, at which the seat is bound, so they are
// not called.
const wl_pointer_listener kPointer = {OnEnter, OnLeave, OnMotion, OnButton, OnAxis, nullptr, nullptr, nullptr, nullptr,
                                      nullptr};

// Capabilities can be announced again; the static pointer keeps a second wl_pointer from being
// made.
void OnCapabilities(void*, wl_seat* seat, std::uint32_t caps) {
  static wl_pointer* pointer = nullptr;
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
    pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(pointer, &kPointer, nullptr);
  }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {OnCapabilities, OnSeatName};

}  // namespace

int main(int argc, char** argv) {
  g_noCursor = argc == 5 && std::strcmp(argv[4], "nocursor") == 0;
  if (argc != 4 && !g_noCursor) {
    std::fprintf(stderr, "usage: wayland_colours TITLE RRGGBB RRGGBB [nocursor]\n");
    return 2;
  }
  g_left = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 16));
  g_right = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 16));
  wl_display* dpy = wl_display_connect(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "wayland_colours: no Wayland display\n");
    return 1;
  }
  wl_registry* reg = wl_display_get_registry(dpy);
  wl_registry_add_listener(reg, &kRegistry, nullptr);
  // The globals are announced before the roundtrip's reply, so the pointers tested next are
  // already set.
  wl_display_roundtrip(dpy);
  if (!g_compositor || !g_shm || !g_wmBase) {
    std::fprintf(stderr, "wayland_colours: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
    return 1;
  }
  xdg_wm_base_add_listener(g_wmBase, &kWmBase, nullptr);
  if (g_seat) wl_seat_add_listener(g_seat, &kSeat, nullptr);
  g_surface = wl_compositor_create_surface(g_compositor);
  xdg_surface* surface = xdg_wm_base_get_xdg_surface(g_wmBase, g_surface);
  xdg_surface_add_listener(surface, &kSurface, nullptr);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_title(toplevel, argv[1]);
  xdg_toplevel_set_fullscreen(toplevel, nullptr);
  // xdg-shell wants a first commit without a buffer; the compositor answers it with the configure
  // that starts the drawing.
  wl_surface_commit(g_surface);
  while (wl_display_dispatch(dpy) != -1) {
  }
  return 0;
}
