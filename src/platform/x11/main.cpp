// The ruler's entry on Linux: connect, create the form and its window, show
// it and run until it closes.
#include <clocale>
#include <cstdio>
#include <string>

#include "platform/x11/x11_platform.h"
#include "ui/form.h"

int main() {
  std::setlocale(LC_CTYPE, "");
  ruler::X11Platform platform;
  std::string why;
  if (!platform.Open(why)) {
    std::fprintf(stderr, "ruler: %s\n", why.c_str());
    return 1;
  }
  ruler::TFMain form(platform);
  platform.CreateRulerWindow(form);
  // A failure here is reported and the window is shown all the same.
  form.Dispatch([&] { form.FormShow(); });
  platform.Run();
  return 0;
}
