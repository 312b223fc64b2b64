// Another Windows program for the global keys' tests:
//   hotkey hold MODIFIERS KEY  registers the hot key (MODIFIERS: ctrl+alt+shift, KEY: a letter or F1-F24) and
//                              says "registered", or "taken" when another program has it; then keeps it
//   hotkey window              a plain window titled "typing" (class TypingWindow) that takes the keyboard
// Both run until killed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    const std::string mods = argv[2], key = argv[3];
    UINT m = MOD_NOREPEAT;
    if (mods.find("ctrl") != std::string::npos) m |= MOD_CONTROL;
    if (mods.find("alt") != std::string::npos) m |= MOD_ALT;
    if (mods.find("shift") != std::string::npos) m |= MOD_SHIFT;
    UINT vk = 0;
    if (key.size() == 1) vk = static_cast<UINT>(std::toupper(static_cast<unsigned char>(key[0])));
    else if ((key[0] == 'F' || key[0] == 'f') && key.size() <= 3) vk = VK_F1 + std::atoi(key.c_str() + 1) - 1;
    const bool ok = RegisterHotKey(nullptr, 1, m, vk);
    std::printf("%s\n", ok ? "registered" : "taken");
    std::fflush(stdout);
  } else if (argc == 2 && std::strcmp(argv[1], "window") == 0) {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    c.lpszClassName = L"TypingWindow";
    RegisterClassW(&c);
    HWND w = CreateWindowW(L"TypingWindow", L"typing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 500, 300, 200, nullptr,
                           nullptr, c.hInstance, nullptr);
    SetForegroundWindow(w);
  } else {
    std::fprintf(stderr, "usage: hotkey hold MODIFIERS KEY | hotkey window\n");
    return 2;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
