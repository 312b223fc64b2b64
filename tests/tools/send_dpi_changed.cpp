// Sends the ruler the message Windows sends a window moved onto a monitor of
// another scale: WM_DPICHANGED with 192 dpi and a suggested rectangle twice the
// window's size, as Windows computes it (Wine never sends it itself); then
// prints the window's rectangle once the message has been handled.
#include <windows.h>

#include <cstdio>

int main() {
  HWND ruler = FindWindowW(L"RulerWindow", nullptr);
  if (!ruler) {
    std::fprintf(stderr, "no ruler window\n");
    return 1;
  }
  RECT r{};
  GetWindowRect(ruler, &r);
  RECT suggested{r.left, r.top, r.left + 2 * (r.right - r.left), r.top + 2 * (r.bottom - r.top)};
  SendMessageW(ruler, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  GetWindowRect(ruler, &r);
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return 0;
}
