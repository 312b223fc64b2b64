// Sends the ruler the message Windows sends a window moved onto a monitor of
// another scale, or whose monitor's scale changed: WM_DPICHANGED with DPI
// (192 unless given) and a suggested rectangle of the window's size scaled
// from 96 dpi to it, as Windows computes it (Wine never sends it itself);
// then prints the window's rectangle once the message has been handled.
//
//   send_dpi_changed [DPI]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int dpi = argc > 1 ? std::atoi(argv[1]) : 192;
  if (dpi < 24 || dpi > 960) {
    std::fprintf(stderr, "usage: send_dpi_changed [DPI]\n");
    return 2;
  }
  HWND ruler = FindWindowW(L"RulerWindow", nullptr);
  if (!ruler) {
    std::fprintf(stderr, "no ruler window\n");
    return 1;
  }
  RECT r{};
  GetWindowRect(ruler, &r);
  RECT suggested{r.left, r.top, r.left + (r.right - r.left) * dpi / 96, r.top + (r.bottom - r.top) * dpi / 96};
  SendMessageW(ruler, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  GetWindowRect(ruler, &r);
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return 0;
}
