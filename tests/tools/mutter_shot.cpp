// A picture of a (headless) GNOME session's monitor, for the end-to-end tests
// and their failures: one frame of org.gnome.Mutter.ScreenCast's stream of
// the monitor, written as a binary PPM (the pointer is not drawn in it).
//
//   mutter_shot OUT.ppm [CONNECTOR]
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Asks Mutter over D-Bus to record a monitor, then receives the recording as a PipeWire video
// stream and saves its first frame that has data. The two halves meet in g_node: the D-Bus signal
// handler sets it, and main connects the stream to that node. From there the PipeWire loop drives
// the work: the format callback stores the frame's size and pixel layout, and the frame callback
// uses them to write the file and stop the loop. The callbacks get no user data, so they share
// their state with main through the globals below.
constexpr const char* kSc = "org.gnome.Mutter.ScreenCast";

// Zero means that the stream has not been announced yet; main waits for it to change.
std::uint32_t g_node = 0;
pw_main_loop* g_loop = nullptr;
pw_stream* g_stream = nullptr;
spa_video_info_raw g_format{};
const char* g_out = nullptr;
// Failure until a frame has been written, so every other way out of the loop gives exit status 1.
int g_status = 1;

// Runs inside main's sd_bus_process calls, not on a thread of its own.
int OnStreamAdded(sd_bus_message* m, void*, sd_bus_error*) {
  sd_bus_message_read(m, "u", &g_node);
  return 0;
}

void OnParam(void*, std::uint32_t id, const spa_pod* param) {
  // Other parameters come through here too, and a null one means the format was cleared.
  if (id != SPA_PARAM_Format || !param) return;
  spa_format_video_raw_parse(param, &g_format);
  std::uint8_t buf[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof buf);
  // The data types are a bit mask. Only memory that the processor can read is accepted, a memfd or
  // a plain pointer, because OnProcess reads the pixels directly.
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
  pw_stream_update_params(g_stream, params, 1);
}

// A buffer without data is handed back and the loop goes on to the next one. One with data ends
// the loop even if the file can't be opened, in which case g_status stays 1.
void OnProcess(void*) {
  pw_buffer* pb = pw_stream_dequeue_buffer(g_stream);
  if (!pb) return;
  const spa_data& d = pb->buffer->datas[0];
  if (d.data && d.chunk->size > 0) {
    const int w = static_cast<int>(g_format.size.width), h = static_cast<int>(g_format.size.height);
    // Without a positive stride the rows are taken as tightly packed, 4 bytes a pixel.
    const int stride = d.chunk->stride > 0 ? d.chunk->stride : w * 4;
    const bool bgr = g_format.format == SPA_VIDEO_FORMAT_BGRx || g_format.format == SPA_VIDEO_FORMAT_BGRA;
    if (FILE* f = std::fopen(g_out, "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", w, h);
      const auto* base = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // With a stride of 7680, pixel (3, 2) starts at 2 * 7680 + 3 * 4 = 15372 bytes from the
          // base.
          const std::uint8_t* p = base + static_cast<size_t>(y) * stride + x * 4;
          // BGRx and BGRA keep blue first in memory, so the outer two bytes swap places for the
          // PPM's red, green, blue.
          const std::uint8_t rgb[3] = {bgr ? p[2] : p[0], p[1], bgr ? p[0] : p[2]};
          std::fwrite(rgb, 1, 3, f);
        }
      std::fclose(f);
      g_status = 0;
    }
    pw_main_loop_quit(g_loop);
  }
  // Each dequeued buffer goes back to the stream, used or not, so that the producer can fill it
  // again.
  pw_stream_queue_buffer(g_stream, pb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mutter_shot OUT.ppm [CONNECTOR]\n");
    return 2;
  }
  g_out = argv[1];
  const char* connector = argc > 2 ? argv[2] : "Meta-0";
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const char* path = nullptr;
  if (sd_bus_call_method(bus, kSc, "/org/gnome/Mutter/ScreenCast", kSc, "CreateSession", &err, &reply, "a{sv}", 0) <
      0) {
    std::fprintf(stderr, "mutter_shot: %s\n", err.message);
    return 1;
  }
  sd_bus_message_read(reply, "o", &path);
  // The path read points into the reply, so it is copied before the reply is released.
  const std::string session = path;
  sd_bus_message_unref(reply);
  if (sd_bus_call_method(bus, kSc, session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", &err,
                         &reply, "sa{sv}", connector, 0) < 0) {
    std::fprintf(stderr, "mutter_shot: %s\n", err.message);
    return 1;
  }
  sd_bus_message_read(reply, "o", &path);
  const std::string stream = path;
  sd_bus_message_unref(reply);
  // Subscribed before Start, since the signal may come as soon as the session runs and would
  // otherwise be missed.
  sd_bus_match_signal(bus, nullptr, kSc, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                      OnStreamAdded, nullptr);
  sd_bus_call_method(bus, kSc, session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Start", &err, nullptr, "");
  // Waits at most 100 times 100000 microseconds, about 10 seconds, and handles whatever is already
  // queued before each wait.
  for (int i = 0; i < 100 && !g_node; ++i) {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    if (!g_node) sd_bus_wait(bus, 100000);
  }
  if (!g_node) {
    std::fprintf(stderr, "mutter_shot: no stream\n");
    return 1;
  }
  pw_init(&argc, &argv);
  g_loop = pw_main_loop_new(nullptr);
  pw_context* context = pw_context_new(pw_main_loop_get_loop(g_loop), nullptr, 0);
  pw_core* core = pw_context_connect(context, nullptr, 0);
  if (!core) return 1;
  // Static because the listener keeps a pointer to this table; callbacks not set here stay null.
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.param_changed = OnParam;
    e.process = OnProcess;
    return e;
  }();
  g_stream = pw_stream_new(core, "mutter_shot", pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", nullptr));
  spa_hook listener{};
  pw_stream_add_listener(g_stream, &listener, &events, nullptr);
  std::uint8_t buf[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof buf);
  // The size offered is a default with its bounds, so a monitor of another size is accepted as
  // well.
  spa_rectangle def{1920, 1080}, min{1, 1}, max{16384, 16384};
  spa_fraction rate{0, 1}, rmin{0, 1}, rmax{1000, 1};
  // The format list names BGRx twice because the first entry of a choice is its default and the
  // alternatives follow.
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&def, &min, &max), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &rmin, &rmax)))};
  // Mapping the buffers is what gives OnProcess a data pointer to read from.
  pw_stream_connect(g_stream, PW_DIRECTION_INPUT, g_node,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  // Blocks here until OnProcess has had a frame with data.
  pw_main_loop_run(g_loop);
  // Taken down in the reverse order of creation, as each object depends on the one made before it.
  pw_stream_destroy(g_stream);
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(g_loop);
  sd_bus_call_method(bus, kSc, session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Stop", &err, nullptr, "");
  sd_bus_flush_close_unref(bus);
  return g_status;
}
