#include "platform/wayland/wayland_capture_ext.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/tr.h"
#include "platform/linux/clock.h"
#include "platform/wayland/wayland_picture.h"

namespace ruler {

namespace {

// What the session and its frame said so far.
struct Capture {
  // The buffer constraints: each set comes whole, then done.
  std::vector<std::uint32_t> formats;
  std::uint32_t width = 0, height = 0;
  bool inSet = false;  // a set is coming (its first event seen, not its done)
  int sets = 0;        // the sets ended by done
  bool stopped = false;
  // The frame's answer.
  bool ready = false, failed = false;
  std::uint32_t reason = 0;
  std::uint32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  bool news = false;  // set by every event, for the wait
};

Capture& Of(void* data) { return *static_cast<Capture*>(data); }

void Constraint(Capture& c) {
  if (!c.inSet) {
    c.formats.clear();
    c.width = c.height = 0;
    c.inSet = true;
  }
  c.news = true;
}

void BufferSize(void* data, ext_image_copy_capture_session_v1*, std::uint32_t width, std::uint32_t height) {
  Capture& c = Of(data);
  Constraint(c);
  c.width = width;
  c.height = height;
}
void ShmFormat(void* data, ext_image_copy_capture_session_v1*, std::uint32_t format) {
  Capture& c = Of(data);
  Constraint(c);
  c.formats.push_back(format);
}
void DmabufDevice(void* data, ext_image_copy_capture_session_v1*, wl_array*) { Constraint(Of(data)); }
void DmabufFormat(void* data, ext_image_copy_capture_session_v1*, std::uint32_t, wl_array*) { Constraint(Of(data)); }
void Done(void* data, ext_image_copy_capture_session_v1*) {
  Capture& c = Of(data);
  c.inSet = false;
  ++c.sets;
  c.news = true;
}
void Stopped(void* data, ext_image_copy_capture_session_v1*) {
  Capture& c = Of(data);
  c.stopped = true;
  c.news = true;
}
const ext_image_copy_capture_session_v1_listener kSessionListener = {BufferSize, ShmFormat, DmabufDevice,
                                                                     DmabufFormat, Done,      Stopped};

void Transform(void* data, ext_image_copy_capture_frame_v1*, std::uint32_t transform) { Of(data).transform = transform; }
void Damage(void*, ext_image_copy_capture_frame_v1*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void PresentationTime(void*, ext_image_copy_capture_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void Ready(void* data, ext_image_copy_capture_frame_v1*) {
  Capture& c = Of(data);
  c.ready = true;
  c.news = true;
}
void Failed(void* data, ext_image_copy_capture_frame_v1*, std::uint32_t reason) {
  Capture& c = Of(data);
  c.failed = true;
  c.reason = reason;
  c.news = true;
}
const ext_image_copy_capture_frame_v1_listener kFrameListener = {Transform, Damage, PresentationTime, Ready, Failed};

// A buffer in shared memory, let go with it.
struct ShmBuffer {
  int fd = -1;
  void* data = MAP_FAILED;
  std::size_t size = 0;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;
  bool Make(wl_shm* shm, std::uint32_t width, std::uint32_t height, std::uint32_t format, std::string& why) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    size = stride * height;
    if (size == 0 || size > 0x7FFFFFFF) {
      why = Tr("the compositor offered no picture of the output");
      return false;
    }
    fd = memfd_create("ruler-capture", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
      data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      why = std::strerror(errno);
      return false;
    }
    pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                       static_cast<std::int32_t>(stride), format);
    return true;
  }
  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (data != MAP_FAILED) munmap(data, size);
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool CaptureOutputExt(const ExtCapturers& with, wl_output* output, const DisplayWait& wait, int timeoutMs,
                      const TRect* part, int w, int h, std::vector<std::uint32_t>& out, std::string& why) {
  if (!with.Shm || !with.Sources || !with.Copies || !output) {
    why = Tr("the compositor offered no picture of the output");
    return false;
  }
  Capture c;
  const std::int64_t until = NowMs() + timeoutMs;
  // Waits for `cond`; false when the time ran out or the connection failed.
  auto waitUntil = [&](auto cond) {
    while (!cond()) {
      const std::int64_t left = until - NowMs();
      c.news = false;
      if (left <= 0 || !wait(c.news, static_cast<int>(left))) return cond();
    }
    return true;
  };
  ext_image_capture_source_v1* source = ext_output_image_capture_source_manager_v1_create_source(with.Sources, output);
  // No options: the pointer is not painted into the picture.
  ext_image_copy_capture_session_v1* session =
      ext_image_copy_capture_manager_v1_create_session(with.Copies, source, 0);
  ext_image_copy_capture_session_v1_add_listener(session, &kSessionListener, &c);
  bool captured = false;
  why.clear();
  // A buffer the compositor no longer takes (its constraints changed
  // meanwhile) is made again once, to the constraints it sends then.
  int used = 0;  // the constraints' sets the buffers so far were made for
  for (int attempt = 0; attempt < 2 && why.empty(); ++attempt) {
    if (!waitUntil([&] { return c.stopped || (c.sets > used && !c.inSet); })) {
      why = attempt == 0 ? Tr("the compositor offered no picture of the output")
                         : Tr("the compositor took no buffer of the size and format it asked for");
      break;
    }
    used = c.sets;
    if (c.stopped) {
      why = Tr("the compositor stopped the capture of the output");
      break;
    }
    const auto format = std::find_if(c.formats.begin(), c.formats.end(), ReadableShmFormat);
    if (c.width == 0 || c.height == 0) {
      why = Tr("the compositor offered no picture of the output");
      break;
    }
    if (format == c.formats.end()) {
      why = Tr("the compositor's picture is in a format the ruler does not read");
      break;
    }
    ShmBuffer buffer;
    if (!buffer.Make(with.Shm, c.width, c.height, *format, why)) break;
    c.ready = c.failed = false;
    c.transform = WL_OUTPUT_TRANSFORM_NORMAL;
    const std::uint32_t width = c.width, height = c.height, chosen = *format;
    ext_image_copy_capture_frame_v1* frame = ext_image_copy_capture_session_v1_create_frame(session);
    ext_image_copy_capture_frame_v1_add_listener(frame, &kFrameListener, &c);
    ext_image_copy_capture_frame_v1_attach_buffer(frame, buffer.buffer);
    // A new buffer: all of it to be written.
    ext_image_copy_capture_frame_v1_damage_buffer(frame, 0, 0, static_cast<std::int32_t>(width),
                                                  static_cast<std::int32_t>(height));
    ext_image_copy_capture_frame_v1_capture(frame);
    const bool answered = waitUntil([&] { return c.ready || c.failed; });
    ext_image_copy_capture_frame_v1_destroy(frame);
    if (!answered) {
      why = c.stopped ? Tr("the compositor stopped the capture of the output")
                      : Tr("the compositor could not copy the output");
      break;
    }
    if (c.ready) {
      CapturedBuffer b;
      b.Data = buffer.data;
      b.Format = chosen;
      b.Width = width;
      b.Height = height;
      b.Stride = width * 4;
      b.Transform = c.transform;
      ReadCapturedBuffer(b, part, w, h, out);
      captured = true;
      break;
    }
    if (c.reason == EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS && attempt == 0 && !c.stopped)
      continue;
    if (c.reason == EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED || c.stopped)
      why = Tr("the compositor stopped the capture of the output");
    else if (c.reason == EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS)
      why = Tr("the compositor took no buffer of the size and format it asked for");
    else
      why = Tr("the compositor could not copy the output");
  }
  ext_image_copy_capture_session_v1_destroy(session);
  ext_image_capture_source_v1_destroy(source);
  if (!captured && why.empty()) why = Tr("the compositor could not copy the output");
  return captured;
}

}  // namespace ruler
