#include "support/model_compositor.h"

#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "ext-image-capture-source-v1-server-protocol.h"
#include "ext-image-copy-capture-v1-server-protocol.h"

namespace ruler::test {

ModelPicture Transformed(const ModelPicture& shown, std::uint32_t transform) {
  ModelPicture p = shown;
  if (transform >= 4) {
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) p.Pixels[static_cast<size_t>(y) * p.Width + x] = shown.At(p.Width - 1 - x, y);
  }
  for (std::uint32_t turn = 0; turn < transform % 4; ++turn) {
    // A quarter counter-clockwise: the top row becomes the left column, read
    // from the bottom up; the right column becomes the top row.
    ModelPicture q;
    q.Width = p.Height;
    q.Height = p.Width;
    q.Pixels.resize(p.Pixels.size());
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) q.Pixels[static_cast<size_t>(p.Width - 1 - x) * q.Width + y] = p.At(x, y);
    p = std::move(q);
  }
  return p;
}

namespace {

std::uint32_t Stored(std::uint32_t format, std::uint32_t rgb) {
  // What the unused byte holds is the compositor's business: not zero here.
  if (format == kShmXbgr8888 || format == kShmAbgr8888)
    return 0xA5000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  return 0x5A000000u | rgb;
}

// A global's interface and implementation; its objects' data is the model.
struct Global {
  ModelCompositor::Impl* m;
  const wl_interface* interface;
  const void* implementation;
};

}  // namespace

struct ModelCompositor::Impl {
  ModelConfig config;
  wl_display* display = nullptr;
  wl_event_loop* loop = nullptr;
  int clientFd = -1;
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::vector<std::string> requests, faults;
  std::vector<std::uint32_t> formats;  // the constraints sent last
  int captures = 0;
  std::vector<Global> globals;

  void Note(const std::string& r) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(r);
  }
  void Fault(const std::string& f) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(f);
  }

  struct Session;
  struct Frame;
  // An attached buffer, watched until the client destroys it.
  struct BufferWatch {
    wl_listener gone{};
    Impl* m = nullptr;
    Frame* frame = nullptr;
    wl_resource* buffer = nullptr;
  };
  struct Frame {
    Impl* m = nullptr;
    Session* session = nullptr;
    wl_resource* resource = nullptr;
    BufferWatch* watch = nullptr;
    wl_resource* Buffer() const { return watch ? watch->buffer : nullptr; }
    bool damagedWhole = false, captured = false;
  };
  struct Session {
    Impl* m = nullptr;
    wl_resource* resource = nullptr;
    bool constraintsSent = false, stopped = false;
    Frame* frame = nullptr;
  };

  void SendConstraints(Session& s, const std::vector<std::uint32_t>& fs) {
    const ModelPicture b = Transformed(config.Shown, config.Transform);
    {
      std::lock_guard<std::mutex> lock(mutex);
      formats = fs;
    }
    // A device and a format for dma-buf too: a client of shared memory takes
    // them and goes on.
    wl_array device;
    wl_array_init(&device);
    const std::uint64_t dev = 0xE280;
    std::memcpy(wl_array_add(&device, sizeof dev), &dev, sizeof dev);
    ext_image_copy_capture_session_v1_send_dmabuf_device(s.resource, &device);
    wl_array modifiers;
    wl_array_init(&modifiers);
    const std::uint64_t linear = 0;
    std::memcpy(wl_array_add(&modifiers, sizeof linear), &linear, sizeof linear);
    ext_image_copy_capture_session_v1_send_dmabuf_format(s.resource, 0x34325258, &modifiers);
    wl_array_release(&device);
    wl_array_release(&modifiers);
    for (std::uint32_t f : fs) ext_image_copy_capture_session_v1_send_shm_format(s.resource, f);
    ext_image_copy_capture_session_v1_send_buffer_size(s.resource, static_cast<std::uint32_t>(b.Width),
                                                       static_cast<std::uint32_t>(b.Height));
    ext_image_copy_capture_session_v1_send_done(s.resource);
    s.constraintsSent = true;
  }

  void Capture(Frame& f) {
    Session& s = *f.session;
    ++captures;
    switch (config.Answer) {
      case ModelConfig::Reply::Silent:
        return;
      case ModelConfig::Reply::Fail:
        ext_image_copy_capture_frame_v1_send_failed(f.resource, config.Reason);
        return;
      case ModelConfig::Reply::StopAtCapture:
        s.stopped = true;
        ext_image_copy_capture_session_v1_send_stopped(s.resource);
        ext_image_copy_capture_frame_v1_send_failed(f.resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED);
        return;
      case ModelConfig::Reply::NewFormatsAlways:
        SendConstraints(s, config.Formats);
        ext_image_copy_capture_frame_v1_send_failed(f.resource,
                                                    EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS);
        return;
      case ModelConfig::Reply::NewFormatsOnce:
        if (captures == 1) {
          SendConstraints(s, config.NewFormats);
          ext_image_copy_capture_frame_v1_send_failed(
              f.resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS);
          return;
        }
        break;
      default:
        break;
    }
    wl_shm_buffer* shm = f.Buffer() ? wl_shm_buffer_get(f.Buffer()) : nullptr;
    if (!shm) {
      Fault("capture into no shared-memory buffer");
      ext_image_copy_capture_frame_v1_send_failed(f.resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_UNKNOWN);
      return;
    }
    const ModelPicture b = Transformed(config.Shown, config.Transform);
    const std::uint32_t format = wl_shm_buffer_get_format(shm);
    const int stride = wl_shm_buffer_get_stride(shm);
    wl_shm_buffer_begin_access(shm);
    auto* data = static_cast<char*>(wl_shm_buffer_get_data(shm));
    for (int y = 0; y < b.Height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < b.Width; ++x) row[x] = Stored(format, b.At(x, y));
    }
    wl_shm_buffer_end_access(shm);
    ext_image_copy_capture_frame_v1_send_transform(f.resource, config.Transform);
    ext_image_copy_capture_frame_v1_send_damage(f.resource, 0, 0, b.Width, b.Height);
    ext_image_copy_capture_frame_v1_send_presentation_time(f.resource, 0, 1234, 5678);
    ext_image_copy_capture_frame_v1_send_ready(f.resource);
  }
};

namespace {

using Impl = ModelCompositor::Impl;

// --- Frames
void FrameDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void FrameAttach(wl_client*, wl_resource* r, wl_resource* buffer) {
  auto& f = *static_cast<Impl::Frame*>(wl_resource_get_user_data(r));
  Impl& m = *f.m;
  wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
  if (!shm) {
    m.Note("attach_buffer (not shared memory)");
    m.Fault("a buffer not in shared memory");
    return;
  }
  const int w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
  const std::uint32_t format = wl_shm_buffer_get_format(shm);
  m.Note("attach_buffer " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(format));
  if (f.captured) m.Fault("attach_buffer after capture");
  const ModelPicture b = Transformed(m.config.Shown, m.config.Transform);
  if (w != b.Width || h != b.Height) m.Fault("a buffer of another size than the constraints'");
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    bool offered = false;
    for (std::uint32_t o : m.formats) offered = offered || o == format;
    if (!offered) m.faults.push_back("a buffer in a format not offered");
  }
  if (wl_shm_buffer_get_stride(shm) < w * 4) m.Fault("a stride too small");
  if (f.watch) f.watch->frame = nullptr;
  auto* watch = new Impl::BufferWatch;
  watch->m = &m;
  watch->frame = &f;
  watch->buffer = buffer;
  watch->gone.notify = [](wl_listener* l, void*) {
    Impl::BufferWatch* w = wl_container_of(l, w, gone);
    w->m->Note("buffer.destroy");
    if (w->frame) w->frame->watch = nullptr;
    wl_list_remove(&l->link);
    delete w;
  };
  wl_resource_add_destroy_listener(buffer, &watch->gone);
  f.watch = watch;
}
void FrameDamage(wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  auto& f = *static_cast<Impl::Frame*>(wl_resource_get_user_data(r));
  f.m->Note("damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
            std::to_string(h));
  if (x < 0 || y < 0 || w <= 0 || h <= 0) {
    f.m->Fault("invalid damage");
    wl_resource_post_error(r, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_ERROR_INVALID_BUFFER_DAMAGE, "invalid damage");
    return;
  }
  if (f.captured) f.m->Fault("damage_buffer after capture");
  const ModelPicture b = Transformed(f.m->config.Shown, f.m->config.Transform);
  if (x == 0 && y == 0 && w >= b.Width && h >= b.Height) f.damagedWhole = true;
}
void FrameCapture(wl_client*, wl_resource* r) {
  auto& f = *static_cast<Impl::Frame*>(wl_resource_get_user_data(r));
  f.m->Note("capture");
  if (f.captured) {
    f.m->Fault("capture twice");
    wl_resource_post_error(r, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_ERROR_ALREADY_CAPTURED, "captured already");
    return;
  }
  f.captured = true;
  if (!f.Buffer()) {
    f.m->Fault("capture with no buffer attached");
    wl_resource_post_error(r, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_ERROR_NO_BUFFER, "no buffer");
    return;
  }
  // A first capture into a buffer: all of it is to be written.
  if (!f.damagedWhole) f.m->Fault("capture of a buffer not damaged whole");
  f.m->Capture(f);
}
const struct ext_image_copy_capture_frame_v1_interface kFrameImpl = {FrameDestroy, FrameAttach, FrameDamage,
                                                                     FrameCapture};
void FrameGone(wl_resource* r) {
  auto* f = static_cast<Impl::Frame*>(wl_resource_get_user_data(r));
  f->m->Note("frame.destroy");
  if (f->watch) f->watch->frame = nullptr;
  if (f->session) f->session->frame = nullptr;
  delete f;
}

// --- Sessions
void SessionCreateFrame(wl_client* client, wl_resource* r, std::uint32_t id) {
  auto& s = *static_cast<Impl::Session*>(wl_resource_get_user_data(r));
  s.m->Note("create_frame");
  if (!s.constraintsSent) s.m->Fault("create_frame before the constraints' done");
  if (s.frame) {
    s.m->Fault("create_frame with a frame not destroyed");
    wl_resource_post_error(r, EXT_IMAGE_COPY_CAPTURE_SESSION_V1_ERROR_DUPLICATE_FRAME, "a frame already");
    return;
  }
  auto* f = new Impl::Frame;
  f->m = s.m;
  f->session = &s;
  f->resource = wl_resource_create(client, &ext_image_copy_capture_frame_v1_interface, 1, id);
  wl_resource_set_implementation(f->resource, &kFrameImpl, f, FrameGone);
  s.frame = f;
  if (s.stopped)
    ext_image_copy_capture_frame_v1_send_failed(f->resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED);
}
void SessionDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct ext_image_copy_capture_session_v1_interface kSessionImpl = {SessionCreateFrame, SessionDestroy};
void SessionGone(wl_resource* r) {
  auto* s = static_cast<Impl::Session*>(wl_resource_get_user_data(r));
  s->m->Note("session.destroy");
  if (s->frame) {
    s->m->Fault("session destroyed before its frame");
    s->frame->session = nullptr;
  }
  delete s;
}

// --- The capture manager
void CreateSession(wl_client* client, wl_resource* r, std::uint32_t id, wl_resource* source, std::uint32_t options) {
  Impl& m = *static_cast<Impl*>(wl_resource_get_user_data(r));
  m.Note("create_session " + std::to_string(options));
  if (std::strcmp(wl_resource_get_class(source), ext_image_capture_source_v1_interface.name) != 0)
    m.Fault("a session of something not a source");
  auto* s = new Impl::Session;
  s->m = &m;
  s->resource = wl_resource_create(client, &ext_image_copy_capture_session_v1_interface, 1, id);
  wl_resource_set_implementation(s->resource, &kSessionImpl, s, SessionGone);
  if (m.config.Answer == ModelConfig::Reply::StopAtStart) {
    s->stopped = true;
    ext_image_copy_capture_session_v1_send_stopped(s->resource);
  } else {
    m.SendConstraints(*s, m.config.Formats);
  }
}
void CreateCursorSession(wl_client*, wl_resource* r, std::uint32_t, wl_resource*, wl_resource*) {
  static_cast<Impl*>(wl_resource_get_user_data(r))->Fault("a cursor session");
  wl_resource_post_no_memory(r);
}
void ManagerDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct ext_image_copy_capture_manager_v1_interface kCopiesImpl = {CreateSession, CreateCursorSession,
                                                                        ManagerDestroy};

// --- Sources
void SourceDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct ext_image_capture_source_v1_interface kSourceImpl = {SourceDestroy};
void SourceGone(wl_resource* r) { static_cast<Impl*>(wl_resource_get_user_data(r))->Note("source.destroy"); }
void CreateSource(wl_client* client, wl_resource* r, std::uint32_t id, wl_resource* output) {
  Impl& m = *static_cast<Impl*>(wl_resource_get_user_data(r));
  m.Note("create_source");
  if (std::strcmp(wl_resource_get_class(output), wl_output_interface.name) != 0) m.Fault("a source of something not an output");
  wl_resource* source = wl_resource_create(client, &ext_image_capture_source_v1_interface, 1, id);
  wl_resource_set_implementation(source, &kSourceImpl, &m, SourceGone);
}
const struct ext_output_image_capture_source_manager_v1_interface kSourcesImpl = {CreateSource, ManagerDestroy};

// --- The output
void OutputRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_output_interface kOutputImpl = {OutputRelease};

void Bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  const Global& g = *static_cast<const Global*>(data);
  wl_resource* r = wl_resource_create(client, g.interface, static_cast<int>(version), id);
  wl_resource_set_implementation(r, g.implementation, g.m, nullptr);
}

}  // namespace

ModelCompositor::ModelCompositor(ModelConfig config) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.config = std::move(config);
  m.display = wl_display_create();
  m.loop = wl_display_get_event_loop(m.display);
  wl_display_init_shm(m.display);  // ARGB8888 and XRGB8888
  for (std::uint32_t f : {kShmAbgr8888, kShmXbgr8888, kShmRgb565}) wl_display_add_shm_format(m.display, f);
  m.globals = {{&m, &wl_output_interface, &kOutputImpl},
               {&m, &ext_output_image_capture_source_manager_v1_interface, &kSourcesImpl},
               {&m, &ext_image_copy_capture_manager_v1_interface, &kCopiesImpl}};
  for (Global& g : m.globals) wl_global_create(m.display, g.interface, g.interface == &wl_output_interface ? 3 : 1, &g, Bind);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
    wl_client_create(m.display, fds[0]);
    m.clientFd = fds[1];
  }
  m.thread = std::thread([&m] {
    while (!m.stop) {
      wl_event_loop_dispatch(m.loop, 10);
      wl_display_flush_clients(m.display);
    }
  });
}

ModelCompositor::~ModelCompositor() {
  Impl& m = *impl_;
  m.stop = true;
  m.thread.join();
  if (m.clientFd >= 0) close(m.clientFd);
  wl_display_destroy_clients(m.display);
  wl_display_destroy(m.display);
}

int ModelCompositor::TakeClientFd() {
  const int fd = impl_->clientFd;
  impl_->clientFd = -1;
  return fd;
}

std::vector<std::string> ModelCompositor::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::string> ModelCompositor::Faults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->faults;
}

}  // namespace ruler::test
