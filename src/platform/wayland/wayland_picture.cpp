#include "platform/wayland/wayland_picture.h"

#include <algorithm>

#include "core/screen_patch.h"

namespace ruler {

namespace {

// wl_shm's format numbers (wayland-client-protocol.h): the two of every
// compositor, then DRM's four-character codes.
constexpr std::uint32_t kArgb8888 = 0, kXrgb8888 = 1;
constexpr std::uint32_t kAbgr8888 = 0x34324241, kXbgr8888 = 0x34324258;

std::uint32_t RgbOf(std::uint32_t format, std::uint32_t v) {
  if (format == kAbgr8888 || format == kXbgr8888) return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  return v & 0xFFFFFF;
}

}  // namespace

bool ReadableShmFormat(std::uint32_t format) {
  return format == kArgb8888 || format == kXrgb8888 || format == kAbgr8888 || format == kXbgr8888;
}

TSize ShownSize(const CapturedBuffer& b) {
  const bool turned = b.Transform <= 7 && b.Transform % 2 == 1;
  const auto w = static_cast<std::int32_t>(b.Width), h = static_cast<std::int32_t>(b.Height);
  return turned ? TSize{h, w} : TSize{w, h};
}

bool ReadCapturedBuffer(const CapturedBuffer& b, const TRect* part, int w, int h, std::vector<std::uint32_t>& out) {
  out.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), kPatchUnread);
  const TSize shown = ShownSize(b);
  if (!b.Data || shown.Width <= 0 || shown.Height <= 0 || b.Stride < b.Width * 4) return false;
  if (!ReadableShmFormat(b.Format)) return false;
  const TRect all{0, 0, shown.Width, shown.Height};
  const TRect from = part ? *part : all;
  if (from.Width() <= 0 || from.Height() <= 0) return true;
  const int W = shown.Width, H = shown.Height;
  const std::uint32_t t = b.Transform <= 7 ? b.Transform : 0;
  for (int y = 0; y < h; ++y) {
    const int sy = std::clamp(from.Top + static_cast<int>(static_cast<std::int64_t>(y) * from.Height() / h), 0, H - 1);
    for (int x = 0; x < w; ++x) {
      const int sx =
          std::clamp(from.Left + static_cast<int>(static_cast<std::int64_t>(x) * from.Width() / w), 0, W - 1);
      // Where the shown pixel lies in the buffer: the transform applied to
      // it (a mirror first for 4-7, then the turn counter-clockwise).
      int bx = sx, by = sy;
      switch (t) {
        case 1: bx = sy, by = W - 1 - sx; break;
        case 2: bx = W - 1 - sx, by = H - 1 - sy; break;
        case 3: bx = H - 1 - sy, by = sx; break;
        case 4: bx = W - 1 - sx, by = sy; break;
        case 5: bx = sy, by = sx; break;
        case 6: bx = sx, by = H - 1 - sy; break;
        case 7: bx = H - 1 - sy, by = W - 1 - sx; break;
        default: break;
      }
      if (b.YInvert) by = static_cast<int>(b.Height) - 1 - by;
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(b.Data) +
                                                               static_cast<size_t>(by) * b.Stride);
      out[static_cast<size_t>(y) * w + x] = RgbOf(b.Format, row[bx]);
    }
  }
  return true;
}

}  // namespace ruler
