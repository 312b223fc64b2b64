// Prints the class name of the window that has the keyboard (the foreground
// window), or "none".
#include <windows.h>

#include <cstdio>

int main() {
  HWND w = GetForegroundWindow();
  wchar_t name[256] = L"none";
  if (w) GetClassNameW(w, name, 256);
  std::printf("%ls\n", name);
  return 0;
}
