// The boxes: the error box of a failure, MessageBoxW owned by the ruler, and
// the information box of F1, a window of our own drawn as the X11 box is: a
// message box cannot set a long list in columns or in a smaller size, and
// opens in the middle of the screen. Both open above the ruler and give the
// keyboard back to it when they close.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/loupe.h"
#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::Wide;

void Win32Platform::ShowError(const std::string& text) { w_->ShowBox(text, MB_ICONERROR); }

void Win32Platform::ShowInformation(const std::string& text) { w_->ShowHelp(text, 96 * std::max(w_->textScale, 1)); }

void Win32Platform::SetTextScale(int scale) { w_->textScale = scale; }

void Win32Platform::State::ShowBox(const std::string& text, UINT icon) {
  // Owned by the ruler, the box stays above it (a topmost ruler would
  // otherwise cover it) and disables it while it is open: the ruler takes no
  // input then, while its timer and paints go on. The box enables its owner
  // again before its own window goes, so that Windows gives the keyboard back
  // to the ruler. NOTE: an owner disabled here first would be left disabled
  // by the box as it found it, and another program's window would get the
  // keyboard when the box closed (Wine does not show this).
  MessageBoxW(ruler ? ruler : app, Wide(text).c_str(), Wide(kTitle).c_str(), MB_OK | icon | MB_TOPMOST);
}

namespace {

constexpr wchar_t kHelpClass[] = L"RulerHelp";
using namespace box;  // the measures at scale 1, drawn at the face's scale as on X11

struct HelpBox {
  int dpi = 96;
  std::wstring caption;
  std::string message;  // what Ctrl+C copies, as a message box's Ctrl+C does
  HFONT font = nullptr, bold = nullptr;
  BoxText text;
  int lineH = 0;
  int width = 0, height = 0;  // inside the frame
  RECT ok{};                  // the button, in the window
  bool pressed = false;
  bool done = false;
  int U(int v) const { return MulDiv(v, dpi, 96); }
};

HFONT FontOf(int points, int dpi, bool bold) {
  return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                     L"Segoe UI");
}

int TextWidth(HDC dc, const std::string& s) {
  const std::wstring w = Wide(s);
  SIZE size{};
  GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
  return size.cx;
}

void PaintHelp(HWND h, const HelpBox& b) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  auto fill = [&](COLORREF c, int x, int y, int w, int hh) {
    HBRUSH brush = CreateSolidBrush(c);
    const RECT r{x, y, x + w, y + hh};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  };
  const int o = kBorder;
  fill(RGB(0x40, 0x40, 0x40), 0, 0, b.width + 2 * o, b.height + 2 * o);
  fill(RGB(0xF0, 0xF0, 0xF0), o, o, b.width, b.height);
  fill(RGB(0x0A, 0x24, 0x6A), o, o, b.width, b.U(kTitleH));
  // The icon: a blue disc with a white "i".
  const int ix = o + b.U(kPad), iy = o + b.U(kTitleH + kPad), icon = b.U(kIcon);
  HBRUSH blue = CreateSolidBrush(RGB(0x20, 0x60, 0xC0));
  HGDIOBJ oldBrush = SelectObject(dc, blue);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, ix, iy, ix + icon + 1, iy + icon + 1);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(blue);
  fill(RGB(0xFF, 0xFF, 0xFF), ix + icon / 2 - b.U(2), iy + b.U(7), b.U(4), b.U(4));
  fill(RGB(0xFF, 0xFF, 0xFF), ix + icon / 2 - b.U(2), iy + b.U(13), b.U(4), b.U(12));
  // The OK button: grey, in a blue frame.
  const int line = std::max(1, b.U(1));
  const RECT& k = b.ok;
  fill(RGB(0x00, 0x78, 0xD7), k.left, k.top, k.right - k.left, k.bottom - k.top);
  fill(RGB(0xE1, 0xE1, 0xE1), k.left + line, k.top + line, k.right - k.left - 2 * line, k.bottom - k.top - 2 * line);

  SetBkMode(dc, TRANSPARENT);
  auto text = [&](int x, int y, const std::string& s) {
    const std::wstring w = Wide(s);
    TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
  };
  HGDIOBJ oldFont = SelectObject(dc, b.bold);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TextOutW(dc, o + b.U(8), o + (b.U(kTitleH) - tm.tmHeight) / 2, b.caption.c_str(), static_cast<int>(b.caption.size()));
  SelectObject(dc, b.font);
  SetTextColor(dc, RGB(0, 0, 0));
  int top = o + b.U(kTitleH + kPad);
  if (b.text.LineCount * b.lineH < b.U(kIcon)) top += (b.U(kIcon) - b.text.LineCount * b.lineH) / 2;
  int tx = o + b.U(kPad + kIcon + kPad);
  for (const auto& column : b.text.Columns) {
    int ty = top;
    for (const auto& l : column) {
      text(tx, ty, l);
      ty += b.lineH;
    }
    tx += b.text.ColumnWidth + b.U(kPad);
  }
  GetTextMetricsW(dc, &tm);
  const int okW = TextWidth(dc, "OK");
  text(k.left + (k.right - k.left - okW) / 2, k.top + (k.bottom - k.top - tm.tmHeight) / 2, "OK");
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// The box's text on the clipboard: Ctrl+C in a message box copies its text,
// and people who paste the list of keys elsewhere expect it of this one too.
void CopyHelp(HWND h, const HelpBox& b) { PutOnClipboard(h, std::string(kTitle) + "\n\n" + b.message); }

LRESULT CALLBACK HelpMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* b = reinterpret_cast<HelpBox*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!b) return DefWindowProcW(h, msg, wp, lp);
  auto at = [&] { return POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))}; };
  switch (msg) {
    case WM_NCHITTEST: {  // a drag on the title bar moves the box, as Windows moves its own
      POINT p = at();
      ScreenToClient(h, &p);
      return p.y < kBorder + b->U(kTitleH) ? HTCAPTION : HTCLIENT;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintHelp(h, *b);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_RETURN || wp == VK_SPACE || wp == VK_ESCAPE) b->done = true;
      if (wp == 'C' && GetKeyState(VK_CONTROL) < 0) CopyHelp(h, *b);
      return 0;
    case WM_COPY:
      CopyHelp(h, *b);
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT p = at();
      b->pressed = PtInRect(&b->ok, p);
      if (b->pressed) SetCapture(h);
      return 0;
    }
    case WM_LBUTTONUP: {
      const POINT p = at();
      if (b->pressed && PtInRect(&b->ok, p)) b->done = true;
      b->pressed = false;
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    }
    case WM_CLOSE:  // Alt+F4
      b->done = true;
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

void Win32Platform::State::ShowHelp(const std::string& message, int dpi) {
  static const bool registered = [this] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = HelpMessage;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    c.lpszClassName = kHelpClass;
    return RegisterClassExW(&c) != 0;
  }();
  if (!registered) {
    ShowBox(message, MB_ICONINFORMATION);
    return;
  }
  const HWND owner = ruler ? ruler : app;
  const bool beside = ruler && IsWindowVisible(ruler);
  // The monitor it opens on, without the taskbar: the ruler's.
  const HMONITOR m = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(m, &mi);
  const TRect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  RECT rr{};
  GetWindowRect(owner, &rr);
  const TRect rulerRect{rr.left, rr.top, rr.right, rr.bottom};

  HelpBox b;
  b.caption = Wide(kTitle);
  b.message = message;
  b.dpi = dpi;
  b.bold = FontOf(10, b.dpi, true);

  // As on X11: beside the ruler where it fits there, down to a size a little
  // smaller; else anywhere on the monitor, down to the smallest.
  const int chromeW = b.U(kPad + kIcon + kPad + kPad) + 2 * kBorder;
  const int chromeH = b.U(kTitleH + kPad + kPad + kButtonH + kPad) + 2 * kBorder;
  const std::vector<BoxTry> tries =
      BoxTries(rulerRect, beside, b.U(kGap), work, {chromeW, chromeH}, b.U(kMaxTextW) / 3);
  HDC dc = GetDC(nullptr);
  HGDIOBJ oldFont = nullptr;
  int opened = 0;
  for (const BoxTry& t : tries) {
    if (t.Points != opened) {
      HFONT f = FontOf(t.Points, b.dpi, false);
      if (!f) continue;
      const HGDIOBJ was = SelectObject(dc, f);
      if (!oldFont) oldFont = was;
      if (b.font) DeleteObject(b.font);
      b.font = f;
      opened = t.Points;
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      b.lineH = tm.tmHeight + b.U(2);
    }
    b.text = LayOutText(message, [&](const std::string& l) { return TextWidth(dc, l); }, b.lineH, b.U(kMaxTextW),
                        t.Room, b.U(kPad));
    if (b.text.Fits) break;
  }
  SelectObject(dc, b.bold);
  const int captionW = TextWidth(dc, kTitle) + 2 * b.U(kPad);
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(nullptr, dc);

  b.width = std::max({b.U(kPad + kIcon + kPad) + b.text.Size.Width + b.U(kPad), captionW, b.U(240)});
  b.height = b.U(kTitleH + kPad) + std::max(b.U(kIcon), static_cast<int>(b.text.Size.Height)) +
             b.U(kPad + kButtonH + kPad);
  const int okX = kBorder + (b.width - b.U(kButtonW)) / 2, okY = kBorder + b.height - b.U(kPad + kButtonH);
  b.ok = {okX, okY, okX + b.U(kButtonW), okY + b.U(kButtonH)};
  const TSize outer{b.width + 2 * kBorder, b.height + 2 * kBorder};
  const TPoint to = beside ? PlaceBox(rulerRect, outer, b.U(kGap), work)
                           : TPoint{work.Left + (work.Right - work.Left - outer.Width) / 2,
                                    work.Top + (work.Bottom - work.Top - outer.Height) / 2};

  // Owned by the ruler and disabled it while open, as the message box does
  // (see ShowBox): the ruler takes no input then, its timer and paints go on.
  HWND box = CreateWindowExW(WS_EX_TOPMOST, kHelpClass, b.caption.c_str(), WS_POPUP, to.X, to.Y, outer.Width,
                             outer.Height, owner, nullptr, instance, &b);
  if (!box) {
    if (b.font) DeleteObject(b.font);
    if (b.bold) DeleteObject(b.bold);
    ShowBox(message, MB_ICONINFORMATION);
    return;
  }
  EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  SetFocus(box);
  MSG msg;
  while (!b.done && IsWindow(box)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that ends the program
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  EnableWindow(owner, TRUE);  // before the box goes: the keyboard comes back to the ruler
  if (IsWindow(box)) DestroyWindow(box);
  DeleteObject(b.font);
  DeleteObject(b.bold);
}

}  // namespace ruler
