// The screen of a Wayland session through the ScreenCast portal: the D-Bus
// conversation with org.freedesktop.portal.ScreenCast as a table of steps
// (properties, session, sources, start, PipeWire remote: each with its
// arguments and what its answer does), one PipeWire stream per monitor in
// shared memory, the latest frame of each kept mapped and the cursor taken
// from metadata.
// Everything runs on the ruler's one thread: the bus and the PipeWire loop
// are two more descriptors in its poll(). (Built when the headers of
// libsystemd and libpipewire are there; portal_screen_none.cpp otherwise.)
#include "platform/linux/portal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <ctime>
#include <string_view>

#include "core/frame_mapping.h"
#include "platform/linux/bus_message.h"
#include "platform/linux/clock.h"
#include "platform/linux/loaded_library.h"

namespace ruler {

namespace {

// --- The libraries, loaded on first use ------------------------------------------

#define RULER_PIPEWIRE(X)                                                                               \
  X(pw_init) X(pw_loop_new) X(pw_loop_destroy) X(pw_context_new) X(pw_context_destroy)                  \
  X(pw_context_connect_fd) X(pw_core_disconnect) X(pw_properties_new) X(pw_stream_new)                  \
  X(pw_stream_add_listener) X(pw_stream_connect) X(pw_stream_dequeue_buffer) X(pw_stream_queue_buffer) \
  X(pw_stream_update_params) X(pw_stream_destroy)

// The bus (bus_message.h) and PipeWire's functions.
struct Api {
  const BusLib& bus = Bus();
#define RULER_FIELD(name) decltype(&::name) name = nullptr;
  RULER_PIPEWIRE(RULER_FIELD)
#undef RULER_FIELD
  bool loaded = false;
  std::string why;
};

const Api& Lib() {
  static const Api api = [] {
    Api a;
    if (!a.bus.loaded) {
      a.why = a.bus.why;
      return a;
    }
    void* pw = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!pw) {
      a.why = "cannot load libpipewire-0.3.so.0";
      return a;
    }
    bool all = true;
#define RULER_PW_SYM(name) all = LoadFunction(pw, a.name, #name) && all;
    RULER_PIPEWIRE(RULER_PW_SYM)
#undef RULER_PW_SYM
    a.loaded = all;
    if (!all) a.why = "libpipewire lacks a function the ruler needs";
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

struct PortalStep;

struct PortalScreen::Impl {
  const Api& api = Lib();
  const BusLib& lib = api.bus;
  sd_bus* bus = nullptr;
  std::string sender;  // our unique name as request paths spell it
  sd_bus_slot* requestSlot = nullptr;
  sd_bus_slot* closedSlot = nullptr;
  sd_bus_slot* callSlot = nullptr;  // the method call under way
  int tokens = 0;
  std::string token;  // the handle_token of the request under way
  // The conversation (kSteps), one step at a time, each answered through the
  // loop: nothing here waits for the portal. None once the streams are asked for.
  const PortalStep* step = nullptr;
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
  // Asks what `s` asks; its answer comes to OnReply, and for a request then
  // to OnResponse.
  void Ask(const PortalStep& s);
  void Fail(const std::string& reason);
  void OnReply(sd_bus_message* m);
  void OnResponse(sd_bus_message* m);
  // The answer taken: on to the next step, unless the answer failed.
  void Answered(bool ok);

  // Each step's arguments and what its answer does (true: go on).
  std::vector<BusOption> WithToken(std::vector<BusOption> options) const;
  void PropertiesArgs(BusWriter& w);
  bool PropertiesAnswer(BusReader& r);
  void CreateSessionArgs(BusWriter& w);
  bool CreateSessionAnswer(BusReader& r);
  void SelectSourcesArgs(BusWriter& w);
  bool SelectSourcesAnswer(BusReader& r);
  void StartArgs(BusWriter& w);
  bool StartAnswer(BusReader& r);
  void RemoteArgs(BusWriter& w);
  bool RemoteAnswer(BusReader& r);

  void StartStreams(int fd);
  void Dispatch();
  const Monitor* MonitorAt(int x, int y) const;
  void Process(Monitor& mon);
  void FormatChanged(Monitor& mon, const spa_pod* param);
};

// One step of the conversation with the portal.
struct PortalStep {
  const char* interface;
  const char* method;
  // Answered by the Response of a Request object (which may come before the
  // call's own reply); otherwise by the reply.
  bool request;
  // May wait on the user as long as they like; the other requests show
  // nothing and are given up after the answer timeout.
  bool waitsForUser;
  const char* refused;  // a Response of 1 (the user said no), or for a reply's error on the first step: no portal
  const char* failed;   // any other Response, or none in time
  void (PortalScreen::Impl::*args)(BusWriter&);
  bool (PortalScreen::Impl::*answer)(BusReader&);
  const PortalStep* next;
};

namespace {
using Impl = PortalScreen::Impl;
extern const PortalStep kCreateSession, kSelectSources, kStart, kRemote;
// The portal's version (4 keeps the permission) and the cursor modes it offers.
const PortalStep kProperties{"org.freedesktop.DBus.Properties", "GetAll", false, false,
                             "the desktop offers no screen sharing portal (org.freedesktop.portal.ScreenCast)",
                             "the screen sharing portal did not answer", &Impl::PropertiesArgs,
                             &Impl::PropertiesAnswer, &kCreateSession};
const PortalStep kCreateSession{kScreenCast, "CreateSession", true, false, "the portal did not open a session",
                                "the portal did not open a session", &Impl::CreateSessionArgs,
                                &Impl::CreateSessionAnswer, &kSelectSources};
const PortalStep kSelectSources{kScreenCast, "SelectSources", true, false, "the portal did not take the sources",
                                "the portal did not take the sources", &Impl::SelectSourcesArgs,
                                &Impl::SelectSourcesAnswer, &kStart};
// The desktop may now ask the user.
const PortalStep kStart{kScreenCast, "Start", true, true, "the screen sharing was refused",
                        "the screen sharing could not start", &Impl::StartArgs, &Impl::StartAnswer, &kRemote};
const PortalStep kRemote{kScreenCast, "OpenPipeWireRemote", false, false, nullptr, nullptr, &Impl::RemoteArgs,
                         &Impl::RemoteAnswer, nullptr};
}  // namespace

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
  if (requestSlot) lib.sd_bus_slot_unref(requestSlot);
  if (closedSlot) lib.sd_bus_slot_unref(closedSlot);
  if (callSlot) lib.sd_bus_slot_unref(callSlot);
  // Leaving the bus ends the portal's session, and the dialog with it.
  if (bus) lib.sd_bus_flush_close_unref(bus);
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
  if (lib.sd_bus_open_user(&bus) < 0) {
    bus = nullptr;
    whyNot = "cannot reach the session bus";
    return false;
  }
  const char* unique = nullptr;
  if (lib.sd_bus_get_unique_name(bus, &unique) < 0 || !unique) {
    whyNot = "the session bus gave no name";
    return false;
  }
  // ":1.42" is "1_42" in request paths.
  for (const char* c = unique + 1; *c; ++c) sender += *c == '.' ? '_' : *c;
  return true;
}

std::vector<BusOption> PortalScreen::Impl::WithToken(std::vector<BusOption> options) const {
  options.push_back({"handle_token", 's', token});
  return options;
}

void PortalScreen::Impl::Ask(const PortalStep& s) {
  step = &s;
  if (s.request) {
    token = "ruler" + std::to_string(getpid()) + "_" + std::to_string(++tokens);
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    if (requestSlot) requestSlot = lib.sd_bus_slot_unref(requestSlot);
    // Listening before asking: the answer may come before the call's reply.
    // (The bus takes the match before the call, which it receives after it.)
    if (lib.sd_bus_match_signal_async(bus, &requestSlot, kPortal, path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", OnResponseSignal, nullptr, this) < 0)
      return Fail("cannot listen on the session bus");
  }
  sd_bus_message* m = nullptr;
  if (lib.sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, s.interface, s.method) < 0) m = nullptr;
  BusWriter w(lib, m);
  (this->*s.args)(w);
  if (!w.Ok()) {
    if (m) lib.sd_bus_message_unref(m);
    return Fail(std::string("cannot write the call ") + s.method);
  }
  answerDue = s.request && !s.waitsForUser ? NowMs() + answerTimeoutMs : 0;
  if (callSlot) callSlot = lib.sd_bus_slot_unref(callSlot);
  const int r = lib.sd_bus_call_async(bus, &callSlot, m, OnMethodReply, this,
                                      static_cast<std::uint64_t>(answerTimeoutMs) * 1000);
  lib.sd_bus_message_unref(m);
  if (r < 0) Fail("cannot ask the screen sharing portal");
}

void PortalScreen::Impl::Answered(bool ok) {
  if (!ok || status == Phase::Failed) return;
  step = step->next;  // none after the last: the streams take over
  if (step) Ask(*step);
}

void PortalScreen::Impl::OnReply(sd_bus_message* m) {
  if (status == Phase::Failed || !step) return;
  if (lib.sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* e = lib.sd_bus_message_get_error(m);
    const bool silent = e && e->name && std::string_view(e->name) == "org.freedesktop.DBus.Error.NoReply";
    if (step == &kProperties) return Fail(silent ? step->failed : step->refused);
    return Fail(std::string("the portal refused ") + step->method + ": " +
                (e && e->message ? e->message : silent ? "it did not answer" : "no reason given"));
  }
  // A request's reply only names it; its Response follows.
  if (step->request) return;
  BusReader r(lib, m);
  Answered((this->*step->answer)(r));
}

void PortalScreen::Impl::OnResponse(sd_bus_message* m) {
  if (status == Phase::Failed || !step || !step->request) return;
  answerDue = 0;
  BusReader r(lib, m);
  std::uint32_t response = 2;
  if (!r.U32(response)) response = 2;
  if (response != 0) return Fail(response == 1 ? step->refused : step->failed);
  Answered((this->*step->answer)(r));
}

// --- The steps' arguments and answers ---------------------------------------------

void PortalScreen::Impl::PropertiesArgs(BusWriter& w) { w.String(kScreenCast); }

bool PortalScreen::Impl::PropertiesAnswer(BusReader& r) {
  // A portal that says nothing of these is taken as an old one with no cursor modes.
  r.Dict([&](std::string_view key, std::string_view type) {
    if (type != "u") return false;
    if (key == "version") return r.VariantU32(version);
    if (key == "AvailableCursorModes") return r.VariantU32(cursorModes);
    return false;
  });
  return true;
}

void PortalScreen::Impl::CreateSessionArgs(BusWriter& w) {
  w.Options(WithToken({{"session_handle_token", 's', "ruler" + std::to_string(getpid())}}));
}

bool PortalScreen::Impl::CreateSessionAnswer(BusReader& r) {
  r.Dict([&](std::string_view key, std::string_view type) {
    return key == "session_handle" && r.VariantString(type, session);
  });
  if (session.empty()) {
    Fail("the portal gave no session");
    return false;
  }
  lib.sd_bus_match_signal_async(bus, &closedSlot, kPortal, session.c_str(), "org.freedesktop.portal.Session",
                                "Closed", OnSessionClosed, nullptr, this);
  return true;
}

void PortalScreen::Impl::SelectSourcesArgs(BusWriter& w) {
  std::vector<BusOption> sources = {
      {"types", 'u', "", kSourceMonitor},
      {"multiple", 'b', "", 1},
      {"cursor_mode", 'u', "", (cursorModes & kCursorMetadata) ? kCursorMetadata : kCursorHidden}};
  // Keeping the permission came with version 4 of the portal.
  if (version >= 4) {
    sources.push_back({"persist_mode", 'u', "", kPersistUntilRevoked});
    if (!restoreIn.empty()) sources.push_back({"restore_token", 's', restoreIn});
  }
  w.Path(session).Options(WithToken(sources));
}

bool PortalScreen::Impl::SelectSourcesAnswer(BusReader&) { return true; }

void PortalScreen::Impl::StartArgs(BusWriter& w) { w.Path(session).String("").Options(WithToken({})); }

bool PortalScreen::Impl::StartAnswer(BusReader& r) {
  r.Dict([&](std::string_view key, std::string_view type) {
    if (key == "restore_token" && type == "s") return r.VariantString(type, restoreOut);
    if (key != "streams" || type != "a(ua{sv})") return false;
    return r.VariantStructs("a(ua{sv})", "ua{sv}", [&] {
      auto mon = std::make_unique<Monitor>();
      mon->owner = this;
      if (!r.U32(mon->node)) return false;
      const bool read = r.Dict([&](std::string_view k, std::string_view t) {
        if (t != "(ii)") return false;
        if (k == "position") return r.VariantPair(mon->x, mon->y);
        if (k == "size") return r.VariantPair(mon->w, mon->h);
        return false;
      });
      mon->index = monitors.size();
      monitors.push_back(std::move(mon));
      return read;
    });
  });
  if (monitors.empty()) {
    Fail("the portal shared no monitor");
    return false;
  }
  return true;
}

void PortalScreen::Impl::RemoteArgs(BusWriter& w) { w.Path(session).Options({}); }

bool PortalScreen::Impl::RemoteAnswer(BusReader& r) {
  int borrowed = -1;
  const int fd = r.Fd(borrowed) ? fcntl(borrowed, F_DUPFD_CLOEXEC, 3) : -1;
  if (fd < 0) {
    Fail("the portal gave no PipeWire connection");
    return false;
  }
  StartStreams(fd);
  return status != Phase::Failed;
}

void PortalScreen::Impl::StartStreams(int fd) {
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
    while (status != Phase::Failed && lib.sd_bus_process(bus, nullptr) > 0) {
    }
  if (answerDue && NowMs() >= answerDue)
    Fail(step && step->failed ? step->failed : "the portal did not answer");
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
  d->Ask(kProperties);  // the rest follows through Dispatch()
  if (d->status == Phase::Failed) {
    why = d->why;
    return nullptr;
  }
  return std::unique_ptr<PortalScreen>(new PortalScreen(std::move(d)));
}

PortalScreen::Descriptors PortalScreen::Fds() const {
  Descriptors fds;
  if (d_->bus) {
    fds.bus = d_->lib.sd_bus_get_fd(d_->bus);
    const int events = d_->lib.sd_bus_get_events(d_->bus);
    fds.busEvents = static_cast<short>(events > 0 ? events : POLLIN);
    // A call's reply not come in time is noticed by Dispatch() at this time.
    std::uint64_t usec = 0;
    if (d_->lib.sd_bus_get_timeout(d_->bus, &usec) >= 0 && usec != UINT64_MAX)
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

const Monitor* PortalScreen::Impl::MonitorAt(int x, int y) const {
  if (status != Phase::Running) return nullptr;
  for (const auto& mon : monitors)
    if (x >= mon->x && y >= mon->y && x < mon->x + mon->w && y < mon->y + mon->h) return mon.get();
  return nullptr;
}

bool PortalScreen::Pixel(int x, int y, std::uint32_t& rgb) const {
  const Monitor* mon = d_->MonitorAt(x, y);
  if (!mon || !mon->pixels) return false;
  TPoint f;
  if (!DesktopToFrame(PlaceOf(*mon), {x, y}, f)) return false;
  const std::uint8_t* p = mon->pixels + static_cast<size_t>(f.Y) * mon->stride + static_cast<size_t>(f.X) * 4;
  const bool bgr = mon->format.format == SPA_VIDEO_FORMAT_BGRx || mon->format.format == SPA_VIDEO_FORMAT_BGRA;
  const std::uint32_t r = bgr ? p[2] : p[0], g = p[1], b = bgr ? p[0] : p[2];
  rgb = (r << 16) | (g << 8) | b;
  return true;
}

std::int64_t PortalScreen::FrameTime(int x, int y) const {
  const Monitor* mon = d_->MonitorAt(x, y);
  return mon && mon->pixels ? mon->frameAt : -1;
}

double PortalScreen::PixelsPerPoint(int x, int y) const {
  const Monitor* mon = d_->MonitorAt(x, y);
  if (!mon || !mon->haveFormat) return 1.0;
  const double ratio = static_cast<double>(mon->format.size.width) / mon->w;
  return ratio > 0 ? ratio : 1.0;
}

}  // namespace ruler
