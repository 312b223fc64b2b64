// Renders the face for a given state to a file, for end-to-end comparisons
// and for looking at: face_render LENGTH HORIZON ORIENT BGCOLOR CURSORX CURSORY SAMPLED OUT(.png|.ppm)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "face/face.h"
#include "support/png.h"

// Turns the arguments into a ruler state and a face input, paints one bitmap from them, and writes
// it in the format chosen by the output name's ending. Returns 2 for a wrong argument count, 1
// when writing fails.
int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s LENGTH HORIZON ORIENT BGCOLOR CURSORX CURSORY SAMPLED OUT\n", argv[0]);
    return 2;
  }
  ruler::TRulerState s;
  s.RulerLength = std::atoi(argv[1]);
  s.Horizon = std::atoi(argv[2]) != 0;
  s.Orient = std::atoi(argv[3]) != 0;
  // Base 0 accepts decimal, 0x hex and leading-zero octal, so 010 means 8.
  s.BgColor = static_cast<ruler::TColor>(std::strtoll(argv[4], nullptr, 0));
  ruler::FaceInput in{s.WindowSize(), {std::atoi(argv[5]), std::atoi(argv[6])},
                      static_cast<ruler::TColor>(std::strtoll(argv[7], nullptr, 0))};
  ruler::TBitmap bmp;
  ruler::PaintFace(bmp, s, in);
  std::string out = argv[8];
  // The length check keeps the subtraction from wrapping; a bare ".ppm" or an uppercase ending
  // goes to PNG.
  if (out.size() > 4 && out.substr(out.size() - 4) == ".ppm") {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", bmp.Width(), bmp.Height());
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) {
        std::uint32_t p = bmp.PixelAt(x, y);
        // Each cast keeps the low byte: 0x00123456 gives 12, 34, 56 in hex.
        unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
      }
    // Closing flushes buffered bytes, so a full disk may only show here.
    return std::fclose(f) == 0 ? 0 : 1;
  }
  return ruler::testing::WritePng(out, bmp.Pixels(), bmp.Width(), bmp.Height()) ? 0 : 1;
}
