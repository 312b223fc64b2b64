// The frozen screen's capture through ext-image-copy-capture, run against a
// model compositor (support/model_compositor.h): the picture as the output
// shows it, pixel for pixel, in each format and transform; the protocol's
// order (the constraints, then a frame with its buffer attached and damaged
// whole, then capture; everything destroyed after); and each way it fails.
#include <poll.h>
#include <wayland-client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/screen_patch.h"
#include "platform/wayland/wayland_capture_ext.h"
#include "support/model_compositor.h"

namespace ruler {
namespace {

using test::ModelCompositor;
using test::ModelConfig;
using test::ModelPicture;
using Reply = ModelConfig::Reply;

// Every pixel its own colour, from its place.
ModelPicture Pattern(int w, int h) {
  ModelPicture p;
  p.Width = w;
  p.Height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.Pixels.push_back(static_cast<std::uint32_t>(((x * 37 + 11) & 0xFF) << 16 | ((y * 53 + 7) & 0xFF) << 8 |
                                                    ((x * y + x + 3 * y) & 0xFF)));
  return p;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The client: the globals bound, and a wait on the display.
struct Client {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  ExtCapturers with;
  wl_output* output = nullptr;

  explicit Client(int fd) {
    display = wl_display_connect_to_fd(fd);
    registry = wl_display_get_registry(display);
    static const wl_registry_listener kListener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
          Client& c = *static_cast<Client*>(data);
          const std::string i = interface;
          if (i == wl_shm_interface.name)
            c.with.Shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
          else if (i == wl_output_interface.name)
            c.output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 3));
          else if (i == ext_output_image_capture_source_manager_v1_interface.name)
            c.with.Sources = static_cast<ext_output_image_capture_source_manager_v1*>(
                wl_registry_bind(r, name, &ext_output_image_capture_source_manager_v1_interface, 1));
          else if (i == ext_image_copy_capture_manager_v1_interface.name)
            c.with.Copies = static_cast<ext_image_copy_capture_manager_v1*>(
                wl_registry_bind(r, name, &ext_image_copy_capture_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &kListener, this);
    wl_display_roundtrip(display);
  }
  ~Client() {
    if (with.Copies) ext_image_copy_capture_manager_v1_destroy(with.Copies);
    if (with.Sources) ext_output_image_capture_source_manager_v1_destroy(with.Sources);
    if (output) wl_output_release(output);
    if (with.Shm) wl_shm_destroy(with.Shm);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
  }

  DisplayWait Wait() {
    return [this](const bool& done, int ms) {
      const std::int64_t until = Now() + ms;
      while (!done) {
        if (wl_display_dispatch_pending(display) < 0) return false;
        if (done) break;
        wl_display_flush(display);
        const std::int64_t left = until - Now();
        if (left <= 0) return false;
        if (wl_display_prepare_read(display) != 0) continue;
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) > 0) {
          if (wl_display_read_events(display) < 0) return false;
        } else {
          wl_display_cancel_read(display);
        }
      }
      return true;
    };
  }
};

struct Result {
  bool captured = false;
  std::string why;
  std::vector<std::uint32_t> pixels;
  std::vector<std::string> requests, faults;
  int protocolError = 0;
};

// One capture of the model's output into w x h (the shown picture's size
// unless given), of `part` of it when given.
Result CaptureFromModel(const ModelConfig& config, int timeoutMs = 2000, const TRect* part = nullptr, int w = 0, int h = 0) {
  ModelCompositor model(config);
  Result r;
  {
    Client client(model.TakeClientFd());
    EXPECT_TRUE(client.with.Shm && client.output && client.with.Sources && client.with.Copies);
    if (w == 0) w = config.Shown.Width, h = config.Shown.Height;
    r.captured =
        CaptureOutputExt(client.with, client.output, client.Wait(), timeoutMs, part, w, h, r.pixels, r.why);
    // Everything it let go of reaches the compositor.
    wl_display_roundtrip(client.display);
    r.protocolError = wl_display_get_error(client.display);
  }
  r.requests = model.Requests();
  r.faults = model.Faults();
  return r;
}

std::string Attach(const ModelPicture& buffer, std::uint32_t format) {
  return "attach_buffer " + std::to_string(buffer.Width) + "x" + std::to_string(buffer.Height) + " " +
         std::to_string(format);
}
std::string Damage(const ModelPicture& buffer) {
  return "damage_buffer 0 0 " + std::to_string(buffer.Width) + " " + std::to_string(buffer.Height);
}

// The whole flow, one frame.
std::vector<std::string> OneFrame(const ModelPicture& buffer, std::uint32_t format) {
  return {"create_source", "create_session 0", "create_frame", Attach(buffer, format), Damage(buffer),
          "capture",       "frame.destroy",    "buffer.destroy", "session.destroy", "source.destroy"};
}

TEST(WaylandCaptureExt, ThePictureAsTheOutputShowsIt) {
  // The oracle's turn checked by hand first: a quarter counter-clockwise
  // takes the top row to the left column, read from the bottom up.
  ModelPicture tiny;
  tiny.Width = 3;
  tiny.Height = 2;
  tiny.Pixels = {1, 2, 3, 4, 5, 6};
  const ModelPicture turned = test::Transformed(tiny, 1);
  EXPECT_EQ(turned.Width, 2);
  EXPECT_EQ(turned.Height, 3);
  EXPECT_EQ(turned.Pixels, (std::vector<std::uint32_t>{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(test::Transformed(tiny, 4).Pixels, (std::vector<std::uint32_t>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(test::Transformed(tiny, 2).Pixels, (std::vector<std::uint32_t>{6, 5, 4, 3, 2, 1}));

  struct Case {
    const char* what;
    std::vector<std::uint32_t> formats;
    std::uint32_t chosen;
    std::uint32_t transform;
  } cases[] = {
      {"XRGB8888", {test::kShmXrgb8888}, test::kShmXrgb8888, 0},
      {"ARGB8888", {test::kShmArgb8888}, test::kShmArgb8888, 0},
      {"XBGR8888 after one not read", {test::kShmRgb565, test::kShmXbgr8888}, test::kShmXbgr8888, 0},
      {"ABGR8888", {test::kShmAbgr8888, test::kShmXrgb8888}, test::kShmAbgr8888, 0},
      {"turned 90", {test::kShmXrgb8888}, test::kShmXrgb8888, 1},
      {"turned 180", {test::kShmXrgb8888}, test::kShmXrgb8888, 2},
      {"turned 270", {test::kShmXrgb8888}, test::kShmXrgb8888, 3},
      {"mirrored", {test::kShmXrgb8888}, test::kShmXrgb8888, 4},
      {"mirrored, turned 90", {test::kShmXrgb8888}, test::kShmXrgb8888, 5},
      {"mirrored, turned 180", {test::kShmXrgb8888}, test::kShmXrgb8888, 6},
      {"mirrored, turned 270", {test::kShmXbgr8888}, test::kShmXbgr8888, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelConfig config;
    config.Shown = Pattern(8, 5);
    config.Transform = c.transform;
    config.Formats = c.formats;
    const Result r = CaptureFromModel(config);
    EXPECT_TRUE(r.captured) << r.why;
    EXPECT_EQ(r.why, "");
    EXPECT_EQ(r.pixels, config.Shown.Pixels);
    EXPECT_EQ(r.requests, OneFrame(test::Transformed(config.Shown, c.transform), c.chosen));
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    EXPECT_EQ(r.protocolError, 0);
  }
}

TEST(WaylandCaptureExt, APartOfTheOutput) {
  // One pixel, as the back end reads one to learn the order of its surfaces,
  // and a block of a turned output.
  ModelConfig config;
  config.Shown = Pattern(8, 5);
  config.Transform = 3;
  const TRect pixel{6, 3, 7, 4};
  Result r = CaptureFromModel(config, 2000, &pixel, 1, 1);
  EXPECT_TRUE(r.captured) << r.why;
  EXPECT_EQ(r.pixels, (std::vector<std::uint32_t>{config.Shown.At(6, 3)}));
  const TRect block{2, 1, 5, 3};
  r = CaptureFromModel(config, 2000, &block, 3, 2);
  EXPECT_TRUE(r.captured) << r.why;
  std::vector<std::uint32_t> expected;
  for (int y = 1; y < 3; ++y)
    for (int x = 2; x < 5; ++x) expected.push_back(config.Shown.At(x, y));
  EXPECT_EQ(r.pixels, expected);
}

TEST(WaylandCaptureExt, NewConstraintsGetANewBufferOnce) {
  ModelConfig config;
  config.Shown = Pattern(6, 4);
  config.Formats = {test::kShmXrgb8888};
  config.Answer = Reply::NewFormatsOnce;
  config.NewFormats = {test::kShmXbgr8888};
  Result r = CaptureFromModel(config);
  EXPECT_TRUE(r.captured) << r.why;
  EXPECT_EQ(r.pixels, config.Shown.Pixels);
  const std::vector<std::string> twice = {"create_source",
                                          "create_session 0",
                                          "create_frame",
                                          Attach(config.Shown, test::kShmXrgb8888),
                                          Damage(config.Shown),
                                          "capture",
                                          "frame.destroy",
                                          "buffer.destroy",
                                          "create_frame",
                                          Attach(config.Shown, test::kShmXbgr8888),
                                          Damage(config.Shown),
                                          "capture",
                                          "frame.destroy",
                                          "buffer.destroy",
                                          "session.destroy",
                                          "source.destroy"};
  EXPECT_EQ(r.requests, twice);
  EXPECT_EQ(r.faults, std::vector<std::string>{});

  // Refused again: given up after the second buffer.
  config.Answer = Reply::NewFormatsAlways;
  config.Formats = {test::kShmXrgb8888};
  r = CaptureFromModel(config);
  EXPECT_FALSE(r.captured);
  EXPECT_EQ(r.why, "the compositor took no buffer of the size and format it asked for");
  EXPECT_EQ(r.requests[8], "create_frame");
  EXPECT_EQ(r.requests.size(), twice.size());
  EXPECT_EQ(r.faults, std::vector<std::string>{});
}

TEST(WaylandCaptureExt, NoPictureSaysWhy) {
  struct Case {
    const char* what;
    Reply answer;
    std::uint32_t reason;
    std::vector<std::uint32_t> formats;
    std::string why;
    bool frame;  // whether a frame was made
  } cases[] = {
      {"failed, unknown", Reply::Fail, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_UNKNOWN, {test::kShmXrgb8888},
       "the compositor could not copy the output", true},
      {"failed, a reason of a later version", Reply::Fail, 7, {test::kShmXrgb8888},
       "the compositor could not copy the output", true},
      {"failed, stopped", Reply::Fail, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED, {test::kShmXrgb8888},
       "the compositor stopped the capture of the output", true},
      {"stopped at the capture", Reply::StopAtCapture, 0, {test::kShmXrgb8888},
       "the compositor stopped the capture of the output", true},
      {"stopped before any constraints", Reply::StopAtStart, 0, {test::kShmXrgb8888},
       "the compositor stopped the capture of the output", false},
      {"only formats not read", Reply::Ready, 0, {test::kShmRgb565},
       "the compositor's picture is in a format the ruler does not read", false},
      {"no format", Reply::Ready, 0, {}, "the compositor's picture is in a format the ruler does not read", false},
      {"no answer", Reply::Silent, 0, {test::kShmXrgb8888}, "the compositor could not copy the output", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelConfig config;
    config.Shown = Pattern(4, 3);
    config.Answer = c.answer;
    config.Reason = c.reason;
    config.Formats = c.formats;
    const Result r = CaptureFromModel(config, 300);
    EXPECT_FALSE(r.captured);
    EXPECT_EQ(r.why, c.why);
    // Whatever happened, everything made is let go, the frame before its session.
    std::vector<std::string> expected = {"create_source", "create_session 0"};
    if (c.frame) {
      for (const std::string& s : {std::string("create_frame"), Attach(config.Shown, test::kShmXrgb8888),
                                   Damage(config.Shown), std::string("capture"), std::string("frame.destroy"),
                                   std::string("buffer.destroy")})
        expected.push_back(s);
    }
    expected.push_back("session.destroy");
    expected.push_back("source.destroy");
    EXPECT_EQ(r.requests, expected);
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    EXPECT_EQ(r.protocolError, 0);
  }
}

}  // namespace
}  // namespace ruler
