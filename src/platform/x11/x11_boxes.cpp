// The modal boxes (x11_boxes.h): Xft loaded when the first opens, the text
// laid out to fit beside the ruler, the box's own title bar and frame, and
// its events (OK, the keys that close it, a drag on the title bar).
#include "platform/x11/x11_boxes.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/loupe.h"
#include "core/units.h"
#include "platform/linux/loaded_library.h"

namespace ruler {

namespace {

// NOTE: Xft, and with it fontconfig, FreeType and their own libraries, is
// loaded when the first box opens, not at every start: a dozen libraries
// fewer to map before the first frame. Without it a box shows no text (the
// message also goes to standard error).
struct XftApi {
  decltype(&::XftFontOpenName) FontOpenName = nullptr;
  decltype(&::XftFontClose) FontClose = nullptr;
  decltype(&::XftDrawCreate) DrawCreate = nullptr;
  decltype(&::XftDrawDestroy) DrawDestroy = nullptr;
  decltype(&::XftColorAllocValue) ColorAllocValue = nullptr;
  decltype(&::XftColorFree) ColorFree = nullptr;
  decltype(&::XftTextExtentsUtf8) TextExtentsUtf8 = nullptr;
  decltype(&::XftDrawStringUtf8) DrawStringUtf8 = nullptr;
  bool loaded = false;
};

const XftApi& Xft() {
  static const XftApi api = [] {
    XftApi a;
    void* lib = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    a.loaded = LoadFunction(lib, a.FontOpenName, "XftFontOpenName") && LoadFunction(lib, a.FontClose, "XftFontClose") &&
               LoadFunction(lib, a.DrawCreate, "XftDrawCreate") && LoadFunction(lib, a.DrawDestroy, "XftDrawDestroy") &&
               LoadFunction(lib, a.ColorAllocValue, "XftColorAllocValue") &&
               LoadFunction(lib, a.ColorFree, "XftColorFree") &&
               LoadFunction(lib, a.TextExtentsUtf8, "XftTextExtentsUtf8") &&
               LoadFunction(lib, a.DrawStringUtf8, "XftDrawStringUtf8");
    return a;
  }();
  return api;
}

}  // namespace

namespace {
using namespace box;  // the measures, at scale 1

// Whether a window manager runs that says it offers `hint` (its check window
// names itself, so a manager gone leaves no stale list behind).
bool WindowManagerOffers(Display* dpy, Window root, Atom hint) {
  auto windowOf = [&](Window w) -> Window {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &n, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && n == 1)
      found = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return found;
  };
  const Window check = windowOf(root);
  if (!check || windowOf(check) != check) return false;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool offered = false;
  if (XGetWindowProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM, &type,
                         &format, &n, &after, &data) == Success &&
      data && type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<unsigned long*>(data);
    offered = std::find(atoms, atoms + n, hint) != atoms + n;
  }
  if (data) XFree(data);
  return offered;
}
}  // namespace

struct MessageBox::Fonts {
  XftFont* font = nullptr;
  XftFont* bold = nullptr;
  XftDraw* draw = nullptr;
  XftColor black{}, white{};
};

namespace {

int TextWidth(Display* dpy, XftFont* f, const std::string& s) {
  if (!f) return 8 * static_cast<int>(s.size());
  XGlyphInfo gi{};
  Xft().TextExtentsUtf8(dpy, f, reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()), &gi);
  return gi.xOff;
}

}  // namespace

MessageBox::MessageBox(const BoxContext& at, const std::string& caption, const std::string& message, Kind kind)
    : x_(at.x), kind_(kind), caption_(caption), fonts_(new Fonts), s_(std::max(at.scale, 1)) {
  const X11Connection& x = at.x;
  Display* dpy = x.dpy;
  const XftApi& xft = Xft();
  if (!xft.loaded) std::fprintf(stderr, "ruler: %s\n", message.c_str());
  // Where it opens, as the back end says: beside the ruler while it shows, on
  // the monitor under it, else in the middle of the primary monitor.
  const TRect primary = at.primary, monitor = at.monitor;
  const bool beside = at.ruler.has_value();
  const TRect ruler = at.ruler.value_or(TRect{});
  // 10 points at 96 dots to the inch, times the scale: the same size
  // whatever Xft takes the screen's to be. A text taller than the monitor
  // is set in columns; where even they do not fit, in a smaller size.
  const std::string dpi = ":dpi=" + std::to_string(96 * s_);
  auto openFont = [&](const char* face, int points) {
    return xft.FontOpenName(dpy, x.screen, (std::string(face) + ":size=" + std::to_string(points) + dpi).c_str());
  };
  const int chromeW = U(kPad + kIcon + kPad + kPad) + 2 * kBorder;
  const int chromeH = U(kTitleH + kPad + kPad + kButtonH + kPad) + 2 * kBorder;
  // Beside the ruler where it fits there, down to a size a little smaller;
  // else anywhere on the monitor, down to the smallest.
  const std::vector<BoxTry> tries =
      BoxTries(ruler, beside, U(kGap), monitor, {chromeW, chromeH}, U(kMaxTextW) / 3);
  if (xft.loaded) {
    fonts_->bold = openFont("DejaVu Sans:bold", 10);
    int opened = 0;  // the size fonts_->font has
    for (const BoxTry& t : tries) {
      if (t.Points != opened) {
        XftFont* f = openFont("DejaVu Sans", t.Points);
        if (!f) f = openFont("sans", t.Points);
        if (!f) continue;
        if (fonts_->font) xft.FontClose(dpy, fonts_->font);
        fonts_->font = f;
        opened = t.Points;
      }
      XftFont* f = fonts_->font;
      const int lineH = f->ascent + f->descent + 2 * s_;
      text_ = LayOutText(message, [&](const std::string& l) { return TextWidth(dpy, f, l); }, lineH, U(kMaxTextW),
                         t.Room, U(kPad));
      if (text_.Fits) break;
    }
  }
  if (!fonts_->bold) fonts_->bold = fonts_->font;
  XftFont* f = fonts_->font;
  if (!f) text_.Columns = {{message}};

  const int captionW = f ? TextWidth(dpy, fonts_->bold, caption_) + 2 * U(kPad) : U(200);
  width_ = std::max({U(kPad + kIcon + kPad) + text_.Size.Width + U(kPad), captionW, U(240)});
  const int bodyH = std::max(U(kIcon), static_cast<int>(text_.Size.Height));
  height_ = U(kTitleH + kPad) + bodyH + U(kPad + kButtonH + kPad);
  buttonX_ = (width_ - U(kButtonW)) / 2;
  buttonY_ = height_ - U(kPad + kButtonH);

  // An ordinary dialog the window manager can move, its title bar our own:
  // beside the ruler where its monitor has room, else in the middle of the
  // primary monitor; kept above the ruler.
  TPoint place{primary.Left + (primary.Width() - width_ - 2 * kBorder) / 2,
               primary.Top + (primary.Height() - height_ - 2 * kBorder) / 2};
  if (beside) place = PlaceBox(ruler, {width_ + 2 * kBorder, height_ + 2 * kBorder}, U(kGap), monitor);
  XSetWindowAttributes a{};
  a.background_pixel = x.PixelOf(0xF0F0F0);
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                 ButtonMotionMask | StructureNotifyMask;
  win_ = XCreateWindow(dpy, x.root, place.X, place.Y, static_cast<unsigned>(width_ + 2 * kBorder),
                       static_cast<unsigned>(height_ + 2 * kBorder), 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixel | CWEventMask, &a);
  SetWindowTitle(dpy, win_, caption_, x.netWmName, x.utf8String);
  XClassHint cls{const_cast<char*>(kind == Kind::Error ? "ruler-error" : "ruler-help"), const_cast<char*>("Ruler")};
  XSetClassHint(dpy, win_, &cls);
  Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(dpy, win_, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialog), 1);
  Atom modal = XInternAtom(dpy, "_NET_WM_STATE_MODAL", False);
  XChangeProperty(dpy, win_, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&modal), 1);
  if (at.owner) XSetTransientForHint(dpy, win_, at.owner);
  // Where we put it, at its one size.
  XSizeHints size{};
  size.flags = USPosition | PPosition | PMinSize | PMaxSize;
  size.x = place.X, size.y = place.Y;
  size.min_width = size.max_width = width_ + 2 * kBorder;
  size.min_height = size.max_height = height_ + 2 * kBorder;
  XSetWMNormalHints(dpy, win_, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy, win_, &hints);
  wmDelete_ = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, win_, &wmDelete_, 1);
  struct {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } motif{2, 0, 0, 0, 0};  // no frame: the box draws its own title bar
  const Atom motifHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  XChangeProperty(dpy, win_, motifHints, motifHints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif),
                  5);

  if (xft.loaded) fonts_->draw = xft.DrawCreate(dpy, win_, x.visual, DefaultColormap(dpy, x.screen));
  XRenderColor black{0, 0, 0, 0xFFFF}, white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  if (xft.loaded) {
    xft.ColorAllocValue(dpy, x.visual, DefaultColormap(dpy, x.screen), &black, &fonts_->black);
    xft.ColorAllocValue(dpy, x.visual, DefaultColormap(dpy, x.screen), &white, &fonts_->white);
  }
  XMapRaised(dpy, win_);
  XFlush(dpy);
}

MessageBox::~MessageBox() {
  Display* dpy = x_.dpy;
  const XftApi& xft = Xft();
  if (xft.loaded) {
    if (fonts_->draw) xft.DrawDestroy(fonts_->draw);
    xft.ColorFree(dpy, x_.visual, DefaultColormap(dpy, x_.screen), &fonts_->black);
    xft.ColorFree(dpy, x_.visual, DefaultColormap(dpy, x_.screen), &fonts_->white);
    if (fonts_->bold && fonts_->bold != fonts_->font) xft.FontClose(dpy, fonts_->bold);
    if (fonts_->font) xft.FontClose(dpy, fonts_->font);
  }
  delete fonts_;
  if (!gone_) XDestroyWindow(dpy, win_);
  XFlush(dpy);
}

void MessageBox::Raise() { XRaiseWindow(x_.dpy, win_); }

bool MessageBox::InButton(int px, int py) const {
  px -= kBorder, py -= kBorder;
  return px >= buttonX_ && px < buttonX_ + U(kButtonW) && py >= buttonY_ && py < buttonY_ + U(kButtonH);
}

void MessageBox::Paint() {
  Display* dpy = x_.dpy;
  GC gc = XCreateGC(dpy, win_, 0, nullptr);
  // The frame, drawn by the box itself: a window manager takes a window's
  // own border away. Everything else is drawn inside it, kBorder in.
  XSetForeground(dpy, gc, x_.PixelOf(0x404040));
  XFillRectangle(dpy, win_, gc, 0, 0, static_cast<unsigned>(width_ + 2 * kBorder),
                 static_cast<unsigned>(height_ + 2 * kBorder));
  auto fill = [&](std::uint32_t rgb, int px, int py, int w, int h) {
    XSetForeground(dpy, gc, x_.PixelOf(rgb));
    XFillRectangle(dpy, win_, gc, kBorder + px, kBorder + py, static_cast<unsigned>(w), static_cast<unsigned>(h));
  };
  fill(0xF0F0F0, 0, 0, width_, height_);
  fill(0x0A246A, 0, 0, width_, U(kTitleH));

  // The icon: a red disc with a white cross, or a blue one with a white "i".
  const int ix = kBorder + U(kPad), iy = kBorder + U(kTitleH + kPad), icon = U(kIcon);
  XSetForeground(dpy, gc, x_.PixelOf(kind_ == Kind::Error ? 0xD03030 : 0x2060C0));
  XFillArc(dpy, win_, gc, ix, iy, static_cast<unsigned>(icon), static_cast<unsigned>(icon), 0, 360 * 64);
  XSetForeground(dpy, gc, x_.PixelOf(0xFFFFFF));
  if (kind_ == Kind::Error) {
    XSetLineAttributes(dpy, gc, static_cast<unsigned>(U(3)), LineSolid, CapRound, JoinRound);
    XDrawLine(dpy, win_, gc, ix + U(10), iy + U(10), ix + icon - U(11), iy + icon - U(11));
    XDrawLine(dpy, win_, gc, ix + icon - U(11), iy + U(10), ix + U(10), iy + icon - U(11));
    XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
  } else {
    XFillRectangle(dpy, win_, gc, ix + icon / 2 - U(2), iy + U(7), static_cast<unsigned>(U(4)), static_cast<unsigned>(U(4)));
    XFillRectangle(dpy, win_, gc, ix + icon / 2 - U(2), iy + U(13), static_cast<unsigned>(U(4)), static_cast<unsigned>(U(12)));
  }

  // The OK button.
  fill(0xE1E1E1, buttonX_, buttonY_, U(kButtonW), U(kButtonH));
  XSetForeground(dpy, gc, x_.PixelOf(0x0078D7));
  XSetLineAttributes(dpy, gc, static_cast<unsigned>(s_), LineSolid, CapButt, JoinMiter);
  XDrawRectangle(dpy, win_, gc, kBorder + buttonX_ + (s_ - 1) / 2, kBorder + buttonY_ + (s_ - 1) / 2,
                 static_cast<unsigned>(U(kButtonW) - s_), static_cast<unsigned>(U(kButtonH) - s_));
  XFreeGC(dpy, gc);

  XftFont* f = fonts_->font;
  if (!f) return;
  auto text = [&](XftFont* font, XftColor* c, int px, int py, const std::string& s) {
    if (!font || !fonts_->draw) return;
    Xft().DrawStringUtf8(fonts_->draw, c, font, kBorder + px, kBorder + py, reinterpret_cast<const FcChar8*>(s.data()),
                      static_cast<int>(s.size()));
  };
  const int ascent = f ? f->ascent : 12, descent = f ? f->descent : 3;
  XftFont* b = fonts_->bold ? fonts_->bold : f;  // the caption keeps its size when the text is smaller
  text(b, &fonts_->white, U(8), (U(kTitleH) + b->ascent - b->descent) / 2, caption_);
  const int lineH = ascent + descent + U(2);
  int top = U(kTitleH + kPad) + ascent;
  if (text_.LineCount * lineH < U(kIcon)) top += (U(kIcon) - text_.LineCount * lineH) / 2;
  int tx = U(kPad + kIcon + kPad);
  for (const auto& column : text_.Columns) {
    int ty = top;
    for (const auto& l : column) {
      text(f, &fonts_->black, tx, ty, l);
      ty += lineH;
    }
    tx += text_.ColumnWidth + U(kPad);
  }
  const std::string ok = "OK";
  text(f, &fonts_->black, buttonX_ + (U(kButtonW) - TextWidth(dpy, f, ok)) / 2,
       buttonY_ + (U(kButtonH) + ascent - descent) / 2, ok);
}

// A drag on the title bar moves the box: the window manager moves it where
// it offers to (as it does its own title bars), else the box follows the
// pointer itself.
void MessageBox::StartMove(const XButtonEvent& b) {
  Display* dpy = x_.dpy;
  const Atom moveResize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
  if (WindowManagerOffers(dpy, x_.root, moveResize)) {
    XUngrabPointer(dpy, b.time);  // the press's own grab goes, for the manager's
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win_;
    e.xclient.message_type = moveResize;
    e.xclient.format = 32;
    e.xclient.data.l[0] = b.x_root;
    e.xclient.data.l[1] = b.y_root;
    e.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    e.xclient.data.l[3] = static_cast<long>(b.button);
    e.xclient.data.l[4] = 1;  // asked for by the application
    XSendEvent(dpy, x_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
    return;
  }
  moving_ = true;
  grabX_ = b.x;
  grabY_ = b.y;
}

bool MessageBox::Handle(XEvent& ev) {
  if (ev.xany.window != win_) return false;
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) Paint();
      break;
    case MapNotify:
      XSetInputFocus(x_.dpy, win_, RevertToPointerRoot, CurrentTime);
      break;
    // Unmapped or destroyed by another client: a box no one can see counts as closed.
    case UnmapNotify:
      done_ = true;
      break;
    case DestroyNotify:
      done_ = gone_ = true;
      break;
    case KeyPress: {
      KeySym ks = XLookupKeysym(&ev.xkey, 0);
      if (ks == XK_Return || ks == XK_KP_Enter || ks == XK_space || ks == XK_Escape) done_ = true;
      break;
    }
    case ReparentNotify: {  // framed by a window manager: the frame is the box in the stacking
      frame_ = 0;
      Window w = ev.xreparent.parent, rootReturn = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      while (w && w != x_.root && XQueryTree(x_.dpy, w, &rootReturn, &parent, &children, &count)) {
        if (children) XFree(children);
        children = nullptr;
        if (parent == x_.root) frame_ = w;
        w = parent;
      }
      break;
    }
    case ClientMessage:  // the window manager's close
      if (static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete_) done_ = true;
      break;
    case ButtonPress:
      XSetInputFocus(x_.dpy, win_, RevertToPointerRoot, ev.xbutton.time);
      pressedInButton_ = ev.xbutton.button == Button1 && InButton(ev.xbutton.x, ev.xbutton.y);
      if (ev.xbutton.button == Button1 && ev.xbutton.y < kBorder + U(kTitleH)) StartMove(ev.xbutton);
      break;
    case MotionNotify:
      if (moving_) {
        XMoveWindow(x_.dpy, win_, Clamp32(std::int64_t{ev.xmotion.x_root} - grabX_),
                    Clamp32(std::int64_t{ev.xmotion.y_root} - grabY_));
      }
      break;
    case ButtonRelease:
      if (ev.xbutton.button == Button1 && pressedInButton_ && InButton(ev.xbutton.x, ev.xbutton.y)) done_ = true;
      if (ev.xbutton.button == Button1) moving_ = false;
      pressedInButton_ = false;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace ruler
