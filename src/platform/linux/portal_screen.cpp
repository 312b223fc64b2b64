// The screen of a Wayland session through the ScreenCast portal: the D-Bus
// conversation with org.freedesktop.portal.ScreenCast (session, sources,
// start, PipeWire remote), one PipeWire stream per monitor in shared memory,
// the latest frame of each kept mapped and the cursor taken from metadata.
// Everything runs on the ruler's one thread: the bus and the PipeWire loop
// are two more descriptors in its poll(). (Built when the headers of
// libsystemd and libpipewire are there; portal_screen_none.cpp otherwise.)
#include "platform/linux/portal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <ctime>
#include <string_view>

#include "core/frame_mapping.h"
#include "platform/linux/loaded_library.h"

namespace ruler {

namespace {

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// --- The libraries, loaded on first use ------------------------------------------

#define RULER_SD_BUS(X)                                                                                     \
  X(sd_bus_open_user) X(sd_bus_get_unique_name) X(sd_bus_match_signal_async) X(sd_bus_process)            \
  X(sd_bus_get_fd) X(sd_bus_get_events) X(sd_bus_get_timeout) X(sd_bus_flush_close_unref)                 \
  X(sd_bus_message_read) X(sd_bus_message_read_basic) X(sd_bus_message_enter_container)                   \
  X(sd_bus_message_exit_container) X(sd_bus_message_peek_type) X(sd_bus_message_skip)                     \
  X(sd_bus_message_unref) X(sd_bus_slot_unref) X(sd_bus_message_new_method_call)                          \
  X(sd_bus_message_append_basic) X(sd_bus_message_open_container) X(sd_bus_message_close_container)       \
  X(sd_bus_call_async) X(sd_bus_message_is_method_error) X(sd_bus_message_get_error)

#define RULER_PIPEWIRE(X)                                                                               \
  X(pw_init) X(pw_loop_new) X(pw_loop_destroy) X(pw_context_new) X(pw_context_destroy)                  \
  X(pw_context_connect_fd) X(pw_core_disconnect) X(pw_properties_new) X(pw_stream_new)                  \
  X(pw_stream_add_listener) X(pw_stream_connect) X(pw_stream_dequeue_buffer) X(pw_stream_queue_buffer) \
  X(pw_stream_update_params) X(pw_stream_destroy)

struct Api {
#define RULER_FIELD(name) decltype(&::name) name = nullptr;
  RULER_SD_BUS(RULER_FIELD)
  RULER_PIPEWIRE(RULER_FIELD)
#undef RULER_FIELD
  bool loaded = false;
  std::string why;
};

const Api& Lib() {
  static const Api api = [] {
    Api a;
    void* bus = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    void* pw = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!bus || !pw) {
      a.why = std::string("cannot load ") + (!bus ? "libsystemd.so.0" : "libpipewire-0.3.so.0");
      return a;
    }
    bool all = true;
    auto load = [&](void* lib, auto& fn, const char* name) { all = LoadFunction(lib, fn, name) && all; };
#define RULER_BUS_SYM(name) load(bus, a.name, #name);
#define RULER_PW_SYM(name) load(pw, a.name, #name);
    RULER_SD_BUS(RULER_BUS_SYM)
    RULER_PIPEWIRE(RULER_PW_SYM)
#undef RULER_BUS_SYM
#undef RULER_PW_SYM
    a.loaded = all;
    if (!all) a.why = "libsystemd or libpipewire lacks a function the ruler needs";
    return a;
  }();
  return api;
}

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kCursorMetadata = 4;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// How long a call, or a request that shows the user nothing, may take before
// the ruler goes on without the portal.
std::int64_t answerTimeoutMs = 5000;
// Room for the cursor's metadata with a bitmap of `side` x `side` pixels.
constexpr int CursorMetaSize(int side) {
  return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

// One value of an a{sv} of options.
struct Option {
  const char* key;
  char type;  // 's', 'u' or 'b'
  std::string s;
  std::uint32_t u = 0;
};

}  // namespace

// --- One monitor's stream -------------------------------------------------------------

struct Monitor {
  PortalScreen::Impl* owner = nullptr;
  std::uint32_t node = 0;
  int x = 0, y = 0, w = 0, h = 0;  // its place on the desktop, as the portal says
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_video_info_raw format{};
  bool haveFormat = false;
  // The latest frame, kept until a newer one comes.
  pw_buffer* held = nullptr;
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
  std::int64_t frameAt = -1;  // when it came (ms)
  std::size_t index = 0;      // in the list of monitors, for the cursor
};

struct PortalScreen::Impl {
  const Api& api = Lib();
  sd_bus* bus = nullptr;
  std::string sender;  // our unique name as request paths spell it
  sd_bus_slot* requestSlot = nullptr;
  sd_bus_slot* closedSlot = nullptr;
  sd_bus_slot* callSlot = nullptr;  // the method call under way
  int tokens = 0;
  // The conversation, one step at a time, each answered through the loop:
  // nothing here waits for the portal.
  enum class Step { Properties, CreateSession, SelectSources, Start, Remote, Streams } step = Step::Properties;
  std::int64_t answerDue = 0;  // (ms) a request that shows nothing is answered by then; 0: none awaited
  std::string session;
  std::string restoreIn;
  std::string restoreOut;
  std::uint32_t version = 0;
  std::uint32_t cursorModes = 0;
  Phase status = Phase::Asking;
  std::string why;

  pw_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  std::vector<std::unique_ptr<Monitor>> monitors;
  TStreamCursor cursor;  // the pointer's place, in the frames of the monitor it is on
  bool changed = false;
  bool shown = false;  // a monitor's first frame (or the first since its buffers were taken back)

  ~Impl();
  bool Connect(std::string& whyNot);
  // Sends a method call; its reply comes to OnReply.
  bool Call(sd_bus_message* m);
  void AskProperties();
  void Request(Step s, const char* method, const std::vector<Option>& options, bool withSession, bool withParent);
  void Fail(const std::string& reason);
  void OnReply(sd_bus_message* m);
  void OnResponse(sd_bus_message* m);
  void ReadStreams(sd_bus_message* m);
  void AskRemote();
  void StartStreams(int fd);
  void Dispatch();
  void Process(Monitor& mon);
  void FormatChanged(Monitor& mon, const spa_pod* param);
};

namespace {

int OnMethodReply(sd_bus_message* m, void* data, sd_bus_error*) {
  static_cast<PortalScreen::Impl*>(data)->OnReply(m);
  return 1;
}

int OnResponseSignal(sd_bus_message* m, void* data, sd_bus_error*) {
  static_cast<PortalScreen::Impl*>(data)->OnResponse(m);
  return 0;
}

int OnSessionClosed(sd_bus_message*, void* data, sd_bus_error*) {
  static_cast<PortalScreen::Impl*>(data)->Fail("the screen sharing was stopped");
  return 0;
}

void OnStreamProcess(void* data) {
  auto* mon = static_cast<Monitor*>(data);
  mon->owner->Process(*mon);
}

void OnStreamParam(void* data, std::uint32_t id, const spa_pod* param) {
  auto* mon = static_cast<Monitor*>(data);
  if (id == SPA_PARAM_Format && param) mon->owner->FormatChanged(*mon, param);
}

// NOTE: when the desktop stops sharing (its portal back end gone, say), the
// stream only falls back from streaming to paused; nothing else says so.
void OnStreamState(void* data, pw_stream_state old, pw_stream_state state, const char* error) {
  auto* mon = static_cast<Monitor*>(data);
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED ||
      (old == PW_STREAM_STATE_STREAMING && state == PW_STREAM_STATE_PAUSED))
    mon->owner->Fail(std::string("the screen sharing ended") + (error ? std::string(": ") + error : ""));
}

// A buffer taken back (the stream renegotiated or ended) is no longer ours to read.
void OnStreamRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* mon = static_cast<Monitor*>(data);
  if (mon->held != buffer) return;
  mon->held = nullptr;
  mon->pixels = nullptr;
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = OnStreamState;
  e.param_changed = OnStreamParam;
  e.process = OnStreamProcess;
  e.remove_buffer = OnStreamRemoveBuffer;
  return e;
}();

// Appends an a{sv} of options.
void AppendOptions(const Api& a, sd_bus_message* m, const std::vector<Option>& options) {
  a.sd_bus_message_open_container(m, 'a', "{sv}");
  for (const Option& o : options) {
    a.sd_bus_message_open_container(m, 'e', "sv");
    a.sd_bus_message_append_basic(m, 's', o.key);
    const char sig[2] = {o.type, 0};
    a.sd_bus_message_open_container(m, 'v', sig);
    if (o.type == 's') {
      a.sd_bus_message_append_basic(m, 's', o.s.c_str());
    } else if (o.type == 'b') {
      int b = o.u ? 1 : 0;
      a.sd_bus_message_append_basic(m, 'b', &b);
    } else {
      a.sd_bus_message_append_basic(m, 'u', &o.u);
    }
    a.sd_bus_message_close_container(m);
    a.sd_bus_message_close_container(m);
  }
  a.sd_bus_message_close_container(m);
}

// The string (or object path) of the variant the message is at.
std::string ReadVariantString(const Api& a, sd_bus_message* m, std::string_view type) {
  const char* s = nullptr;
  a.sd_bus_message_enter_container(m, 'v', type.data());
  a.sd_bus_message_read_basic(m, type[0], &s);
  a.sd_bus_message_exit_container(m);
  return s ? s : "";
}

// Calls `fn(key, message)` for each entry of an a{sv} the message is at;
// `fn` reads the variant's contents or leaves them, which are then skipped.
template <class Fn>
void ReadDict(const Api& a, sd_bus_message* m, Fn&& fn) {
  if (a.sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
  while (a.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (a.sd_bus_message_read_basic(m, 's', &key) < 0) break;
    char type = 0;
    const char* contents = nullptr;
    a.sd_bus_message_peek_type(m, &type, &contents);
    if (!fn(std::string_view(key ? key : ""), std::string_view(contents ? contents : ""))) a.sd_bus_message_skip(m, "v");
    a.sd_bus_message_exit_container(m);
  }
  a.sd_bus_message_exit_container(m);
}

}  // namespace

PortalScreen::Impl::~Impl() {
  for (auto& mon : monitors) {
    if (!mon->stream) continue;
    spa_hook_remove(&mon->listener);
    if (mon->held) api.pw_stream_queue_buffer(mon->stream, mon->held);
    api.pw_stream_destroy(mon->stream);
  }
  monitors.clear();
  if (core) api.pw_core_disconnect(core);
  if (context) api.pw_context_destroy(context);
  if (loop) {
    pw_loop_leave(loop);
    api.pw_loop_destroy(loop);
  }
  if (requestSlot) api.sd_bus_slot_unref(requestSlot);
  if (closedSlot) api.sd_bus_slot_unref(closedSlot);
  if (callSlot) api.sd_bus_slot_unref(callSlot);
  // Leaving the bus ends the portal's session, and the dialog with it.
  if (bus) api.sd_bus_flush_close_unref(bus);
}

void PortalScreen::Impl::Fail(const std::string& reason) {
  if (status == Phase::Failed) return;
  status = Phase::Failed;
  why = reason;
  changed = true;
  cursor.Forget();
  for (auto& mon : monitors) mon->pixels = nullptr;
}

bool PortalScreen::Impl::Connect(std::string& whyNot) {
  if (!api.loaded) {
    whyNot = api.why;
    return false;
  }
  // (The bus itself answers at once; only the portal behind it may not.)
  if (api.sd_bus_open_user(&bus) < 0) {
    bus = nullptr;
    whyNot = "cannot reach the session bus";
    return false;
  }
  const char* unique = nullptr;
  if (api.sd_bus_get_unique_name(bus, &unique) < 0 || !unique) {
    whyNot = "the session bus gave no name";
    return false;
  }
  // ":1.42" is "1_42" in request paths.
  for (const char* c = unique + 1; *c; ++c) sender += *c == '.' ? '_' : *c;
  return true;
}

bool PortalScreen::Impl::Call(sd_bus_message* m) {
  if (callSlot) callSlot = api.sd_bus_slot_unref(callSlot);
  const int r = api.sd_bus_call_async(bus, &callSlot, m, OnMethodReply, this,
                                      static_cast<std::uint64_t>(answerTimeoutMs) * 1000);
  api.sd_bus_message_unref(m);
  if (r < 0) Fail("cannot ask the screen sharing portal");
  return r >= 0;
}

// The portal's version (4 keeps the permission) and the cursor modes it offers.
void PortalScreen::Impl::AskProperties() {
  step = Step::Properties;
  sd_bus_message* m = nullptr;
  api.sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "GetAll");
  api.sd_bus_message_append_basic(m, 's', kScreenCast);
  Call(m);
}

void PortalScreen::Impl::Request(Step s, const char* method, const std::vector<Option>& given, bool withSession,
                                 bool withParent) {
  step = s;
  const std::string token = "ruler" + std::to_string(getpid()) + "_" + std::to_string(++tokens);
  const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  if (requestSlot) requestSlot = api.sd_bus_slot_unref(requestSlot);
  // Listening before asking: the answer may come before the call's reply.
  // (The bus takes the match before the call, which it receives after it.)
  if (api.sd_bus_match_signal_async(bus, &requestSlot, kPortal, path.c_str(), "org.freedesktop.portal.Request",
                                    "Response", OnResponseSignal, nullptr, this) < 0)
    return Fail("cannot listen on the session bus");
  std::vector<Option> options = given;
  options.push_back({"handle_token", 's', token});
  sd_bus_message* m = nullptr;
  api.sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, kScreenCast, method);
  if (withSession) api.sd_bus_message_append_basic(m, 'o', session.c_str());
  if (withParent) api.sd_bus_message_append_basic(m, 's', "");
  AppendOptions(api, m, options);
  // Start may wait on the user as long as they like; the others show nothing.
  answerDue = s == Step::Start ? 0 : NowMs() + answerTimeoutMs;
  Call(m);
}

void PortalScreen::Impl::OnReply(sd_bus_message* m) {
  if (status == Phase::Failed) return;
  if (api.sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* e = api.sd_bus_message_get_error(m);
    const bool silent = e && e->name && std::string_view(e->name) == "org.freedesktop.DBus.Error.NoReply";
    if (step == Step::Properties)
      return Fail(silent ? "the screen sharing portal did not answer"
                         : "the desktop offers no screen sharing portal (org.freedesktop.portal.ScreenCast)");
    static constexpr const char* kNames[] = {"", "CreateSession", "SelectSources", "Start", "OpenPipeWireRemote", ""};
    return Fail(std::string("the portal refused ") + kNames[static_cast<int>(step)] + ": " +
                (e && e->message ? e->message : silent ? "it did not answer" : "no reason given"));
  }
  if (step == Step::Properties) {
    if (api.sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
      while (api.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        api.sd_bus_message_read_basic(m, 's', &key);
        const std::string_view k = key ? key : "";
        std::uint32_t* into = k == "version" ? &version : k == "AvailableCursorModes" ? &cursorModes : nullptr;
        if (into && api.sd_bus_message_enter_container(m, 'v', "u") > 0) {
          api.sd_bus_message_read_basic(m, 'u', into);
          api.sd_bus_message_exit_container(m);
        } else {
          api.sd_bus_message_skip(m, "v");
        }
        api.sd_bus_message_exit_container(m);
      }
      api.sd_bus_message_exit_container(m);
    }
    return Request(Step::CreateSession, "CreateSession",
                   {{"session_handle_token", 's', "ruler" + std::to_string(getpid())}}, false, false);
  }
  if (step == Step::Remote) {
    int borrowed = -1;
    int fd = -1;
    if (api.sd_bus_message_read_basic(m, 'h', &borrowed) >= 0 && borrowed >= 0)
      fd = fcntl(borrowed, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Fail("the portal gave no PipeWire connection");
    return StartStreams(fd);
  }
  // CreateSession, SelectSources, Start: the reply names the request; its Response follows.
}

void PortalScreen::Impl::OnResponse(sd_bus_message* m) {
  if (status == Phase::Failed) return;
  answerDue = 0;
  std::uint32_t response = 2;
  api.sd_bus_message_read_basic(m, 'u', &response);
  if (step == Step::CreateSession) {
    if (response != 0) return Fail("the portal did not open a session");
    ReadDict(api, m, [&](std::string_view key, std::string_view type) {
      if (key != "session_handle" || (type != "s" && type != "o")) return false;
      session = ReadVariantString(api, m, type);
      return true;
    });
    if (session.empty()) return Fail("the portal gave no session");
    api.sd_bus_match_signal_async(bus, &closedSlot, kPortal, session.c_str(), "org.freedesktop.portal.Session",
                                  "Closed", OnSessionClosed, nullptr, this);
    std::vector<Option> sources = {{"types", 'u', "", kSourceMonitor},
                                   {"multiple", 'b', "", 1},
                                   {"cursor_mode", 'u', "", (cursorModes & kCursorMetadata) ? kCursorMetadata
                                                                                           : kCursorHidden}};
    // Keeping the permission came with version 4 of the portal.
    if (version >= 4) {
      sources.push_back({"persist_mode", 'u', "", kPersistUntilRevoked});
      if (!restoreIn.empty()) sources.push_back({"restore_token", 's', restoreIn});
    }
    return Request(Step::SelectSources, "SelectSources", sources, true, false);
  }
  if (step == Step::SelectSources) {
    if (response != 0) return Fail("the portal did not take the sources");
    // The desktop may now ask the user.
    return Request(Step::Start, "Start", {}, true, true);
  }
  if (step == Step::Start) {
    if (response != 0)
      return Fail(response == 1 ? "the screen sharing was refused" : "the screen sharing could not start");
    ReadStreams(m);
    if (monitors.empty()) return Fail("the portal shared no monitor");
    AskRemote();
  }
}

void PortalScreen::Impl::ReadStreams(sd_bus_message* m) {
  ReadDict(api, m, [&](std::string_view key, std::string_view type) {
    if (key == "restore_token" && type == "s") {
      restoreOut = ReadVariantString(api, m, type);
      return true;
    }
    if (key != "streams" || type != "a(ua{sv})") return false;
    api.sd_bus_message_enter_container(m, 'v', "a(ua{sv})");
    api.sd_bus_message_enter_container(m, 'a', "(ua{sv})");
    while (api.sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
      auto mon = std::make_unique<Monitor>();
      mon->owner = this;
      api.sd_bus_message_read_basic(m, 'u', &mon->node);
      ReadDict(api, m, [&](std::string_view k, std::string_view t) {
        if ((k != "position" && k != "size") || t != "(ii)") return false;
        int a = 0, b = 0;
        api.sd_bus_message_enter_container(m, 'v', "(ii)");
        api.sd_bus_message_read(m, "(ii)", &a, &b);
        api.sd_bus_message_exit_container(m);
        if (k == "position") mon->x = a, mon->y = b;
        else mon->w = a, mon->h = b;
        return true;
      });
      api.sd_bus_message_exit_container(m);
      mon->index = monitors.size();
      monitors.push_back(std::move(mon));
    }
    api.sd_bus_message_exit_container(m);
    api.sd_bus_message_exit_container(m);
    return true;
  });
}

void PortalScreen::Impl::AskRemote() {
  step = Step::Remote;
  sd_bus_message* m = nullptr;
  api.sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote");
  api.sd_bus_message_append_basic(m, 'o', session.c_str());
  AppendOptions(api, m, {});
  Call(m);
}

void PortalScreen::Impl::StartStreams(int fd) {
  step = Step::Streams;
  api.pw_init(nullptr, nullptr);
  loop = api.pw_loop_new(nullptr);
  if (!loop) {
    close(fd);
    return Fail("cannot make a PipeWire loop");
  }
  pw_loop_enter(loop);
  context = api.pw_context_new(loop, nullptr, 0);
  core = context ? api.pw_context_connect_fd(context, fd, nullptr, 0) : nullptr;  // takes the descriptor
  if (!core) return Fail("cannot connect to PipeWire");

  for (auto& mon : monitors) {
    mon->stream = api.pw_stream_new(core, "ruler",
                                    api.pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                          PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!mon->stream) return Fail("cannot make a PipeWire stream");
    api.pw_stream_add_listener(mon->stream, &mon->listener, &kStreamEvents, mon.get());
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle size{static_cast<std::uint32_t>(mon->w > 0 ? mon->w : 1920),
                       static_cast<std::uint32_t>(mon->h > 0 ? mon->h : 1080)};
    spa_rectangle minSize{1, 1}, maxSize{16384, 16384};
    spa_fraction rate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
    // At most 30 frames a second: the desktop draws the whole monitor again for
    // every frame it sends, and most of them would only show the face's own
    // readouts changing under a moving pointer. Thirty a second keep what
    // changes by itself (a video) as current as the eye needs.
    spa_fraction most{30, 1}, fewest{1, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&most, &fewest, &most)));
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (api.pw_stream_connect(mon->stream, PW_DIRECTION_INPUT, mon->node, flags, params, 1) < 0)
      return Fail("cannot connect a PipeWire stream");
  }
  status = Phase::Running;
  changed = true;
}

void PortalScreen::Impl::FormatChanged(Monitor& mon, const spa_pod* param) {
  std::uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
    return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  mon.format = info;
  mon.haveFormat = true;
  // Frames in shared memory (never copied here), and the cursor beside them.
  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
      SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64), CursorMetaSize(1), CursorMetaSize(1024))));
  api.pw_stream_update_params(mon.stream, params, 2);
}

// Takes every buffer that came: a frame replaces the one kept (which goes
// back to the stream); the cursor's metadata is read from any.
void PortalScreen::Impl::Process(Monitor& mon) {
  while (pw_buffer* pb = api.pw_stream_dequeue_buffer(mon.stream)) {
    spa_buffer* sb = pb->buffer;
    if (auto* c = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(sb, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
      if (cursor.Report(mon.index, spa_meta_cursor_is_valid(c), {c->position.x, c->position.y})) changed = true;
    }
    const spa_data& d = sb->datas[0];
    const bool frame = sb->n_datas > 0 && d.data && d.chunk && d.chunk->size > 0 &&
                       !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && mon.haveFormat;
    if (!frame) {
      api.pw_stream_queue_buffer(mon.stream, pb);
      continue;
    }
    if (mon.held) api.pw_stream_queue_buffer(mon.stream, mon.held);
    shown = shown || !mon.pixels;
    mon.held = pb;
    mon.pixels = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
    mon.frameAt = NowMs();
    mon.stride = d.chunk->stride > 0 ? d.chunk->stride : static_cast<int>(mon.format.size.width) * 4;
  }
}

void PortalScreen::Impl::Dispatch() {
  if (bus)
    while (status != Phase::Failed && api.sd_bus_process(bus, nullptr) > 0) {
    }
  if (answerDue && NowMs() >= answerDue)
    Fail(step == Step::CreateSession ? "the portal did not open a session" : "the portal did not take the sources");
  if (loop) pw_loop_iterate(loop, 0);
}

// --- PortalScreen -----------------------------------------------------------------------

bool PortalScreen::Available() { return true; }

void PortalScreen::SetAnswerTimeout(std::int64_t ms) { answerTimeoutMs = ms > 0 ? ms : 5000; }

PortalScreen::PortalScreen(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
PortalScreen::~PortalScreen() = default;

std::unique_ptr<PortalScreen> PortalScreen::Open(const std::string& restoreToken, std::string& why) {
  auto d = std::make_unique<Impl>();
  if (!d->Connect(why)) return nullptr;
  d->restoreIn = restoreToken;
  d->AskProperties();  // the rest follows through Dispatch()
  if (d->status == Phase::Failed) {
    why = d->why;
    return nullptr;
  }
  return std::unique_ptr<PortalScreen>(new PortalScreen(std::move(d)));
}

PortalScreen::Descriptors PortalScreen::Fds() const {
  Descriptors fds;
  if (d_->bus) {
    fds.bus = d_->api.sd_bus_get_fd(d_->bus);
    const int events = d_->api.sd_bus_get_events(d_->bus);
    fds.busEvents = static_cast<short>(events > 0 ? events : POLLIN);
    // A call's reply not come in time is noticed by Dispatch() at this time.
    std::uint64_t usec = 0;
    if (d_->api.sd_bus_get_timeout(d_->bus, &usec) >= 0 && usec != UINT64_MAX)
      fds.dueMs = static_cast<std::int64_t>(usec / 1000) + 1;
  }
  if (d_->answerDue && (fds.dueMs < 0 || d_->answerDue < fds.dueMs)) fds.dueMs = d_->answerDue;
  if (d_->loop) fds.pipewire = pw_loop_get_fd(d_->loop);
  return fds;
}

PortalScreen::News PortalScreen::Dispatch() {
  d_->changed = d_->shown = false;
  d_->Dispatch();
  return {d_->changed, d_->shown && d_->status == Phase::Running};
}

PortalScreen::Phase PortalScreen::State() const { return d_->status; }
bool PortalScreen::DialogMayShow() const { return d_->status == Phase::Asking && d_->restoreIn.empty(); }
const std::string& PortalScreen::Why() const { return d_->why; }
const std::string& PortalScreen::RestoreToken() const { return d_->restoreOut; }

namespace {
// NOTE: a monitor's stream may be larger than its place on the desktop (a
// scaled monitor): core/frame_mapping.h scales between the two.
template <typename Monitor>
TStreamPlace PlaceOf(const Monitor& mon) {
  return {{mon.x, mon.y, mon.x + mon.w, mon.y + mon.h},
          static_cast<std::int32_t>(mon.format.size.width),
          static_cast<std::int32_t>(mon.format.size.height)};
}
}  // namespace

bool PortalScreen::Cursor(int& x, int& y) const {
  if (d_->status != Phase::Running) return false;
  std::size_t stream = 0;
  TPoint at;
  if (!d_->cursor.Where(stream, at) || stream >= d_->monitors.size()) return false;
  const auto& mon = d_->monitors[stream];
  if (!mon->haveFormat) return false;
  const TPoint p = FrameToDesktop(PlaceOf(*mon), at.X, at.Y);
  x = p.X;
  y = p.Y;
  return true;
}

bool PortalScreen::Pixel(int x, int y, std::uint32_t& rgb) const {
  if (d_->status != Phase::Running) return false;
  for (const auto& mon : d_->monitors) {
    if (!mon->pixels || x < mon->x || y < mon->y || x >= mon->x + mon->w || y >= mon->y + mon->h) continue;
    TPoint f;
    if (!DesktopToFrame(PlaceOf(*mon), {x, y}, f)) return false;
    const std::uint8_t* p = mon->pixels + static_cast<size_t>(f.Y) * mon->stride + static_cast<size_t>(f.X) * 4;
    const bool bgr = mon->format.format == SPA_VIDEO_FORMAT_BGRx || mon->format.format == SPA_VIDEO_FORMAT_BGRA;
    const std::uint32_t r = bgr ? p[2] : p[0], g = p[1], b = bgr ? p[0] : p[2];
    rgb = (r << 16) | (g << 8) | b;
    return true;
  }
  return false;
}

std::int64_t PortalScreen::FrameTime(int x, int y) const {
  if (d_->status != Phase::Running) return -1;
  for (const auto& mon : d_->monitors)
    if (mon->pixels && x >= mon->x && y >= mon->y && x < mon->x + mon->w && y < mon->y + mon->h) return mon->frameAt;
  return -1;
}

double PortalScreen::PixelsPerPoint(int x, int y) const {
  if (d_->status != Phase::Running) return 1.0;
  for (const auto& mon : d_->monitors) {
    if (!mon->haveFormat || mon->w <= 0 || x < mon->x || y < mon->y || x >= mon->x + mon->w || y >= mon->y + mon->h)
      continue;
    const double ratio = static_cast<double>(mon->format.size.width) / mon->w;
    return ratio > 0 ? ratio : 1.0;
  }
  return 1.0;
}


}  // namespace ruler
