// A model compositor for the capture tests: a libwayland-server display on a
// thread of its own, with just what an output's capture needs (wl_shm,
// wl_output, ext-image-capture-source's output sources and
// ext-image-copy-capture), which fills the buffers it is given with a picture
// the test chose and notes every request it gets, and every step that breaks
// the protocol's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ruler::test {

// wl_shm's format numbers (the ones the tests offer).
constexpr std::uint32_t kShmArgb8888 = 0, kShmXrgb8888 = 1;
constexpr std::uint32_t kShmAbgr8888 = 0x34324241, kShmXbgr8888 = 0x34324258;
constexpr std::uint32_t kShmRgb565 = 0x36314752;

// A picture as the output shows it: Width x Height of 0x00RRGGBB, rows top first.
struct ModelPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// The picture turned by an output transform (wl_output's numbers): mirrored
// about the vertical axis first for 4-7, then turned 90 degrees
// counter-clockwise, one quarter at a time, (transform % 4) times. What the
// compositor leaves in a buffer for an output with that transform.
ModelPicture Transformed(const ModelPicture& shown, std::uint32_t transform);

struct ModelConfig {
  ModelPicture Shown;  // the output's picture as it shows it
  std::uint32_t Transform = 0;  // the output's; the buffer holds Transformed(Shown, Transform)
  std::vector<std::uint32_t> Formats = {kShmXrgb8888};
  enum class Reply {
    Ready,            // the picture, then ready
    Fail,             // failed(Reason)
    StopAtStart,      // the session stopped before any constraints
    StopAtCapture,    // the session stopped at the capture, the frame failed(stopped)
    NewFormatsOnce,   // the first capture: new constraints (NewFormats), failed(buffer_constraints); then Ready
    NewFormatsAlways, // every capture: the constraints again, failed(buffer_constraints)
    Silent,           // no answer to the capture
  } Answer = Reply::Ready;
  std::uint32_t Reason = 0;
  std::vector<std::uint32_t> NewFormats = {kShmXbgr8888};
};

class ModelCompositor {
 public:
  explicit ModelCompositor(ModelConfig config);
  ~ModelCompositor();
  ModelCompositor(const ModelCompositor&) = delete;
  ModelCompositor& operator=(const ModelCompositor&) = delete;

  // The client's end of the connection (for wl_display_connect_to_fd), once.
  int TakeClientFd();

  // The requests seen so far, in order ("create_source", "create_session 0",
  // "create_frame", "attach_buffer 8x5 1" (its size and format),
  // "damage_buffer 0 0 8 5", "capture", "frame.destroy", "session.destroy",
  // "source.destroy", "buffer.destroy"); and what broke the protocol.
  std::vector<std::string> Requests() const;
  std::vector<std::string> Faults() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ruler::test
