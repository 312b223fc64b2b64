// Renders the loupe for a screen and a state, for end-to-end comparisons:
//   loupe_render SCREEN CURSORX CURSORY ZOOM SCALE ANCHOR BGCOLOR STATUS OUT.ppm
// SCREEN is a binary PPM of the screen from point (0, 0) (points beyond it
// are off the screen), or "unread:W:H" for a W x H screen that cannot be
// read. ANCHOR is "X,Y" or "-"; STATUS is the panel's last line, or "-".
// Prints where the loupe goes on that screen, as one monitor: "X Y".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "face/loupe_face.h"

namespace {

struct Screen {
  int w = 0, h = 0;
  bool unread = false;
  std::vector<unsigned char> rgb;
};

bool LoadScreen(const std::string& source, Screen& s) {
  if (source.rfind("unread:", 0) == 0) {
    s.unread = true;
    return std::sscanf(source.c_str() + 7, "%d:%d", &s.w, &s.h) == 2;
  }
  std::ifstream f(source, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(f >> magic >> s.w >> s.h >> max) || magic != "P6" || max != 255) return false;
  f.get();
  s.rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return s.rgb.size() >= static_cast<size_t>(s.w) * s.h * 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10 && argc != 11) {
    std::fprintf(stderr, "usage: %s SCREEN CURSORX CURSORY ZOOM SCALE ANCHOR BGCOLOR STATUS OUT.ppm [HISTORY]\n",
                 argv[0]);
    return 2;
  }
  Screen screen;
  if (!LoadScreen(argv[1], screen)) {
    std::fprintf(stderr, "loupe_render: cannot read the screen %s\n", argv[1]);
    return 1;
  }
  ruler::LoupeInput in;
  in.cursor = {std::atoi(argv[2]), std::atoi(argv[3])};
  in.zoom = std::atoi(argv[4]);
  in.scale = std::atoi(argv[5]);
  int ax = 0, ay = 0;
  if (std::sscanf(argv[6], "%d,%d", &ax, &ay) == 2) in.anchor = ruler::TPoint{ax, ay};
  in.panel = static_cast<ruler::TColor>(std::strtoll(argv[7], nullptr, 0));
  if (std::string(argv[8]) != "-") in.status = argv[8];
  // The colours copied, as the settings file keeps them: #RRGGBB,#RRGGBB.
  if (argc == 11) in.history = ruler::ColourHistory::FromKey(argv[10]).Colours();

  ruler::ScreenPatch patch;
  const ruler::TRect span = ruler::LoupeSpan(in.zoom, in.scale);
  patch.Area = {in.cursor.X + span.Left, in.cursor.Y + span.Top, in.cursor.X + span.Right,
                in.cursor.Y + span.Bottom};
  for (int y = patch.Area.Top; y < patch.Area.Bottom; ++y)
    for (int x = patch.Area.Left; x < patch.Area.Right; ++x) {
      if (x < 0 || y < 0 || x >= screen.w || y >= screen.h) {
        patch.Pixels.push_back(ruler::kPatchOffScreen);
      } else if (screen.unread) {
        patch.Pixels.push_back(ruler::kPatchUnread);
      } else {
        const unsigned char* p = &screen.rgb[(static_cast<size_t>(y) * screen.w + x) * 3];
        patch.Pixels.push_back(static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
      }
    }
  in.patch = &patch;
  ruler::TBitmap bmp;
  ruler::PaintLoupe(bmp, in);

  std::FILE* f = std::fopen(argv[9], "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", bmp.Width(), bmp.Height());
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const std::uint32_t p = bmp.PixelAt(x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
  if (std::fclose(f) != 0) return 1;
  const ruler::TPoint at =
      ruler::PlaceLoupe(in.cursor, {bmp.Width(), bmp.Height()}, ruler::LoupeClearance(in.zoom, in.scale),
                        {0, 0, screen.w, screen.h});
  std::printf("%d %d\n", at.X, at.Y);
  return 0;
}
