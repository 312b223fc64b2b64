// What one repaint of the face costs, at scale 1 and 2, beside the floor of
// touching every pixel of the same bitmap once.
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

// Arguments: the length, and the face's scale (2: a desktop at 200 %).
void BM_PaintFace(benchmark::State& st) {
  ruler::TRulerState s = Horizontal(static_cast<int>(st.range(0)));
  const int scale = static_cast<int>(st.range(1));
  ruler::TMonitorInfo monitor;
  monitor.Bounds = {0, 0, 3840, 2160};
  monitor.DesktopScale = scale;
  ruler::TBitmap bmp;
  ruler::FaceInput in{s.WindowSize(scale), {1234, 567}, ruler::Rgb(0x12, 0x34, 0x56),
                      ruler::MeasureOn(monitor, ruler::TUnit::Pixels, std::nullopt, scale)};
  for (auto _ : st) {
    in.cursor.X ^= 1;  // a moving cursor, as while tracking
    ruler::PaintFace(bmp, s, in);
    benchmark::DoNotOptimize(bmp.Pixels());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PaintFace)->Args({320, 1})->Args({1920, 1})->Args({320, 2})->Args({1920, 2})->Args({3840, 2});

// The floor: one plain pass over the same bitmap's pixels.
void BM_FillFloor(benchmark::State& st) {
  ruler::TBitmap bmp;
  bmp.SetSize(static_cast<int>(st.range(0)), ruler::kThickness * static_cast<int>(st.range(1)));
  std::uint32_t v = 0;
  for (auto _ : st) {
    auto* p = const_cast<std::uint32_t*>(bmp.Pixels());
    std::fill(p, p + static_cast<size_t>(bmp.Width()) * bmp.Height(), ++v);
    benchmark::DoNotOptimize(bmp.Pixels());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_FillFloor)->Args({320, 1})->Args({1920, 1})->Args({320, 2})->Args({1920, 2})->Args({3840, 2});

}  // namespace

BENCHMARK_MAIN();
