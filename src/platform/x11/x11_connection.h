// What every part of the X11 back end reaches: the display and its default
// screen, root and visual, the atoms named once at the start, colours as the
// visual's pixels, whether the server offers DAMAGE, and the helpers every
// window of ours needs (a title, a position X can take, the last X error).
// Opened, and its handlers and signals set, in x11_connection.cpp.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ruler {

struct X11Connection {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  // The visual of the windows that show our pictures (the face, the
  // overlays): the default one, or in a Wayland session one of 32 bits with
  // alpha, its own colormap beside it, when the server offers it (mutter
  // draws a shadow round an opaque window without a frame, none round one
  // with alpha, and the portal's frames the ruler reads show it). Its pixels
  // are then 0xAARRGGBB, `opaque` the alpha that makes them wholly opaque.
  Visual* pictureVisual = nullptr;
  int pictureDepth = 0;
  Colormap pictureColormap = 0;  // 0: the default visual's
  std::uint32_t opaque = 0;
  bool AlphaVisual();  // asks the server for one (once) and takes it: false if it has none
  Atom wmProtocols = 0, wmDeleteWindow = 0, utf8String = 0, netWmName = 0, netWmOpacity = 0;

  // Colour of a 0x00RRGGBB value as a pixel of the default visual, and back.
  unsigned long PixelOf(std::uint32_t rgb) const;
  std::uint32_t RgbOf(unsigned long pixel) const;

  // The DAMAGE extension, asked once: false when the server has none.
  int damageEventBase = -1;
  bool damageAsked = false;
  bool DamageExtension();
};

// The code of the last X error the connection's handler saw (they are all
// recorded and otherwise ignored).
extern int g_lastXError;

// A position as X can place a window: 16 bits on the wire. A position from
// the settings file may lie far beyond; the window then stands at the
// nearest place the display can put it.
inline int ToX(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }
inline unsigned ToXSize(std::int64_t v) { return static_cast<unsigned>(std::clamp<std::int64_t>(v, 1, 65535)); }

// Sets the UTF-8 window title both ways desktops read it.
void SetWindowTitle(Display* dpy, Window w, const std::string& utf8, Atom netWmName, Atom utf8String);

}  // namespace ruler
