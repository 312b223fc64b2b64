// What the Wayland back end works out without the compositor: where each
// output's pixels lie among the screen's, which output screen points count
// from, a layer surface's margins for a place on the screen, a pointer's
// fractional position as a pixel, the form's key for a keysym, and which
// back end a start chooses. No Wayland calls: the unit tests run it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/geometry.h"

namespace ruler {

// An output as the compositor places it: its logical rectangle (xdg-output)
// and its whole-number scale.
struct OutputPlace {
  TRect Logical;
  int Scale = 1;
};

// The outputs' rectangles in the screen's own pixels (the desktop's pixels,
// not its logical points). An output at scale S has S times its logical size
// in pixels. Outputs that touch in the logical layout touch in pixels too:
// each stands right of (below) the one it adjoins on its left (above), and an
// output that adjoins none keeps its logical position times its own scale.
std::vector<TRect> PixelLayout(const std::vector<OutputPlace>& outputs);

// The output screen points count from: Wayland marks none primary, so the one
// at the desktop's origin (0, 0), where compositors put their first output;
// with none there, the largest (core/units.h, OriginMonitor). -1 for none.
int PrimaryOutput(const std::vector<OutputPlace>& outputs);

// The output a window at `topLeft` (pixels) stands on: the one showing that
// point, else the one its rectangle `window` overlaps most, else `fallback`.
int OutputFor(const std::vector<TRect>& pixels, TPoint topLeft, const TRect& window, int fallback);

// The margins (logical, from the output's top-left corner) that put a layer
// surface anchored top-left at the pixel `topLeft` of an output at `output`
// (pixels) and `scale`; the place the margins really give, in pixels, which
// is `topLeft` rounded down to the scale's grid.
struct LayerPlace {
  int MarginLeft = 0, MarginTop = 0;
  TPoint Shown;
};
LayerPlace PlaceOnOutput(TPoint topLeft, const TRect& output, int scale);

// A surface-local position in logical units (wl_fixed_t as a double) as the
// pixel it falls in, on a surface drawn at `scale`.
int PixelOf(double logical, int scale);

// Which back end a Linux start uses: `option` from the command line
// ("wayland", "x11" or empty), else `variable` (RULER_BACKEND, the same
// words), else the native Wayland one when the session is a Wayland one
// (WAYLAND_DISPLAY set) whose compositor suits it (the layer shell and a
// copy of its outputs: wlr-screencopy or ext-image-copy-capture).
enum class Backend { X11, Wayland };
enum class BackendWish { Auto, X11, Wayland, Unknown };
BackendWish WishOf(std::string_view word);
// `suits` is asked only when the answer depends on it.
template <typename AskLayerShell>
Backend ChooseBackend(BackendWish option, BackendWish variable, bool waylandSession, AskLayerShell suits) {
  const BackendWish wish = option != BackendWish::Auto ? option : variable;
  if (wish == BackendWish::Wayland) return Backend::Wayland;
  if (wish == BackendWish::X11) return Backend::X11;
  return waylandSession && suits() ? Backend::Wayland : Backend::X11;
}

// How the frozen screen (F) reads the outputs: wlr-screencopy where the
// compositor offers it (the copy tried on a real compositor here), else
// ext-image-copy-capture; `wish` (RULER_WAYLAND_CAPTURE: "wlr", "ext" or
// empty) prefers one where both are offered. None where neither is.
enum class Capture { None, Wlr, Ext };
enum class CaptureWish { Auto, Wlr, Ext, Unknown };
CaptureWish CaptureWishOf(std::string_view word);
Capture ChooseCapture(CaptureWish wish, bool wlrOffered, bool extOffered);

}  // namespace ruler
