// What one repaint of the face costs, beside the floor of touching every
// pixel of the same bitmap once.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "face/face.h"

namespace {

ruler::TRulerState Horizontal(int length) {
  ruler::TRulerState s;
  s.RulerLength = length;
  s.Horizon = true;
  s.Orient = true;
  s.BgColor = ruler::kDefaultBgColor;
  return s;
}

void BM_PaintFace(benchmark::State& st) {
  ruler::TRulerState s = Horizontal(static_cast<int>(st.range(0)));
  ruler::TBitmap bmp;
  ruler::FaceInput in{s.WindowSize(), {1234, 567}, ruler::Rgb(0x12, 0x34, 0x56)};
  for (auto _ : st) {
    in.cursor.X ^= 1;  // a moving cursor, as while tracking
    ruler::PaintFace(bmp, s, in);
    benchmark::DoNotOptimize(bmp.Pixels());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PaintFace)->Arg(320)->Arg(1920);

// The floor: one plain pass over the same bitmap's pixels.
void BM_FillFloor(benchmark::State& st) {
  ruler::TBitmap bmp;
  bmp.SetSize(static_cast<int>(st.range(0)), ruler::kThickness);
  std::uint32_t v = 0;
  for (auto _ : st) {
    auto* p = const_cast<std::uint32_t*>(bmp.Pixels());
    std::fill(p, p + static_cast<size_t>(bmp.Width()) * bmp.Height(), ++v);
    benchmark::DoNotOptimize(bmp.Pixels());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_FillFloor)->Arg(320)->Arg(1920);

}  // namespace

BENCHMARK_MAIN();
