// The GlobalShortcuts portal: CreateSession, then BindShortcuts with the
// ruler's shortcuts and the keys it prefers (the desktop may ask the user in
// a dialog), each answered through a Request's Response signal; then the
// portal's Activated signal for each press. All of it from the ruler's loop,
// on a bus connection of its own; libsystemd loaded on the first use.
#include "platform/linux/global_shortcuts.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string_view>

#include "platform/linux/loaded_library.h"

namespace ruler {

namespace {

#define RULER_SD_BUS(X)                                                                                    \
  X(sd_bus_open_user) X(sd_bus_get_unique_name) X(sd_bus_match_signal_async) X(sd_bus_process)           \
  X(sd_bus_get_fd) X(sd_bus_get_events) X(sd_bus_get_timeout) X(sd_bus_flush_close_unref)                \
  X(sd_bus_message_read_basic) X(sd_bus_message_enter_container) X(sd_bus_message_exit_container)        \
  X(sd_bus_message_peek_type) X(sd_bus_message_skip) X(sd_bus_message_unref) X(sd_bus_slot_unref)        \
  X(sd_bus_message_new_method_call) X(sd_bus_message_append_basic) X(sd_bus_message_open_container)      \
  X(sd_bus_message_close_container) X(sd_bus_call_async) X(sd_bus_message_is_method_error)               \
  X(sd_bus_message_get_error)

struct Api {
#define RULER_FIELD(name) decltype(&::name) name = nullptr;
  RULER_SD_BUS(RULER_FIELD)
#undef RULER_FIELD
  bool loaded = false;
  std::string why;
};

const Api& Lib() {
  static const Api api = [] {
    Api a;
    void* bus = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!bus) {
      a.why = "cannot load libsystemd.so.0";
      return a;
    }
    bool all = true;
#define RULER_BUS_SYM(name) all = LoadFunction(bus, a.name, #name) && all;
    RULER_SD_BUS(RULER_BUS_SYM)
#undef RULER_BUS_SYM
    a.loaded = all;
    if (!all) a.why = "libsystemd lacks a function the ruler needs";
    return a;
  }();
  return api;
}

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;  // a call that shows nothing
// What the ruler says where the desktop has no such keys, whatever the way it shows it.
std::string NoKeysHere(const char* how) {
  return std::string("this desktop gives X11 programs no keys from other programs (") + how +
         "); the ruler's keys work while it has the keyboard";
}

void AppendStringOption(const Api& a, sd_bus_message* m, const char* key, const std::string& value) {
  a.sd_bus_message_open_container(m, 'e', "sv");
  a.sd_bus_message_append_basic(m, 's', key);
  a.sd_bus_message_open_container(m, 'v', "s");
  a.sd_bus_message_append_basic(m, 's', value.c_str());
  a.sd_bus_message_close_container(m);
  a.sd_bus_message_close_container(m);
}

// Reads the string or object path of an a{sv} entry's variant, or skips it.
std::string VariantString(const Api& a, sd_bus_message* m, std::string_view contents) {
  if (contents != "s" && contents != "o") {
    a.sd_bus_message_skip(m, "v");
    return {};
  }
  const char* s = nullptr;
  a.sd_bus_message_enter_container(m, 'v', contents.data());
  a.sd_bus_message_read_basic(m, contents[0], &s);
  a.sd_bus_message_exit_container(m);
  return s ? s : "";
}

}  // namespace

struct GlobalShortcutsPortal::Impl {
  const Api& api = Lib();
  std::vector<Shortcut> wanted;
  sd_bus* bus = nullptr;
  std::string sender;
  sd_bus_slot* activatedSlot = nullptr;
  sd_bus_slot* requestSlot = nullptr;
  sd_bus_slot* callSlot = nullptr;
  enum class Step { CreateSession, Bind, Bound } step = Step::CreateSession;
  std::string session;
  std::string why;
  std::vector<std::string> triggers;
  News news;
  bool failed = false;
  int tokens = 0;

  ~Impl() {
    for (sd_bus_slot* s : {activatedSlot, requestSlot, callSlot})
      if (s) api.sd_bus_slot_unref(s);
    if (bus) api.sd_bus_flush_close_unref(bus);  // the portal's session ends with the connection
  }
  void Fail(const std::string& reason) {
    if (failed) return;
    failed = true;
    why = reason;
    news.failed = true;
  }
  bool Connect(std::string& whyNot);
  void Request(Step s);
  void OnReply(sd_bus_message* m);
  void OnResponse(sd_bus_message* m);
  void OnActivated(sd_bus_message* m);
};

namespace {

int OnReplyThunk(sd_bus_message* m, void* data, sd_bus_error*) {
  static_cast<GlobalShortcutsPortal::Impl*>(data)->OnReply(m);
  return 1;
}
int OnResponseThunk(sd_bus_message* m, void* data, sd_bus_error*) {
  static_cast<GlobalShortcutsPortal::Impl*>(data)->OnResponse(m);
  return 0;
}
int OnActivatedThunk(sd_bus_message* m, void* data, sd_bus_error*) {
  static_cast<GlobalShortcutsPortal::Impl*>(data)->OnActivated(m);
  return 0;
}

}  // namespace

bool GlobalShortcutsPortal::Impl::Connect(std::string& whyNot) {
  if (!api.loaded) {
    whyNot = api.why;
    return false;
  }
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
  for (const char* c = unique + 1; *c; ++c) sender += *c == '.' ? '_' : *c;
  if (api.sd_bus_match_signal_async(bus, &activatedSlot, kPortal, kPortalPath, kShortcuts, "Activated",
                                    OnActivatedThunk, nullptr, this) < 0) {
    whyNot = "cannot listen on the session bus";
    return false;
  }
  return true;
}

void GlobalShortcutsPortal::Impl::Request(Step s) {
  step = s;
  const std::string token = "ruler_keys" + std::to_string(getpid()) + "_" + std::to_string(++tokens);
  const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  if (requestSlot) requestSlot = api.sd_bus_slot_unref(requestSlot);
  // Listening before asking: the answer may come before the call's reply.
  if (api.sd_bus_match_signal_async(bus, &requestSlot, kPortal, path.c_str(), "org.freedesktop.portal.Request",
                                    "Response", OnResponseThunk, nullptr, this) < 0)
    return Fail("cannot listen on the session bus");
  sd_bus_message* m = nullptr;
  api.sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, kShortcuts,
                                     s == Step::CreateSession ? "CreateSession" : "BindShortcuts");
  if (s == Step::Bind) {
    api.sd_bus_message_append_basic(m, 'o', session.c_str());
    api.sd_bus_message_open_container(m, 'a', "(sa{sv})");
    for (const Shortcut& sc : wanted) {
      api.sd_bus_message_open_container(m, 'r', "sa{sv}");
      api.sd_bus_message_append_basic(m, 's', sc.id.c_str());
      api.sd_bus_message_open_container(m, 'a', "{sv}");
      AppendStringOption(api, m, "description", sc.description);
      AppendStringOption(api, m, "preferred_trigger", PortalTrigger(sc.preferred));
      api.sd_bus_message_close_container(m);
      api.sd_bus_message_close_container(m);
    }
    api.sd_bus_message_close_container(m);
    api.sd_bus_message_append_basic(m, 's', "");  // no parent window the portal knows
  }
  api.sd_bus_message_open_container(m, 'a', "{sv}");
  AppendStringOption(api, m, "handle_token", token);
  if (s == Step::CreateSession) AppendStringOption(api, m, "session_handle_token", "ruler_keys" + std::to_string(getpid()));
  api.sd_bus_message_close_container(m);
  if (callSlot) callSlot = api.sd_bus_slot_unref(callSlot);
  const int r = api.sd_bus_call_async(bus, &callSlot, m, OnReplyThunk, this, kCallTimeoutUs);
  api.sd_bus_message_unref(m);
  if (r < 0) Fail("cannot ask the desktop's GlobalShortcuts portal");
}

void GlobalShortcutsPortal::Impl::OnReply(sd_bus_message* m) {
  if (!api.sd_bus_message_is_method_error(m, nullptr)) return;  // it names the request; its Response follows
  const sd_bus_error* e = api.sd_bus_message_get_error(m);
  const std::string_view name = e && e->name ? e->name : "";
  if (step == Step::CreateSession && (name == "org.freedesktop.DBus.Error.UnknownMethod" ||
                                      name == "org.freedesktop.DBus.Error.UnknownInterface" ||
                                      name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                                      name == "org.freedesktop.DBus.Error.NameHasNoOwner"))
    return Fail(NoKeysHere("no GlobalShortcuts portal"));
  Fail(std::string("the desktop's GlobalShortcuts portal refused ") +
       (step == Step::CreateSession ? "a session" : "the keys") + ": " +
       (e && e->message ? e->message : name.empty() ? "no reason given" : std::string(name).c_str()));
}

void GlobalShortcutsPortal::Impl::OnResponse(sd_bus_message* m) {
  std::uint32_t response = 2;
  api.sd_bus_message_read_basic(m, 'u', &response);
  if (step == Step::CreateSession) {
    if (response != 0) return Fail(NoKeysHere("its GlobalShortcuts portal opened no session"));
    if (api.sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
      while (api.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        api.sd_bus_message_read_basic(m, 's', &key);
        char type = 0;
        const char* contents = nullptr;
        api.sd_bus_message_peek_type(m, &type, &contents);
        if (std::string_view(key ? key : "") == "session_handle")
          session = VariantString(api, m, contents ? contents : "");
        else
          api.sd_bus_message_skip(m, "v");
        api.sd_bus_message_exit_container(m);
      }
      api.sd_bus_message_exit_container(m);
    }
    if (session.empty()) return Fail("the desktop's GlobalShortcuts portal named no session");
    return Request(Step::Bind);
  }
  if (step != Step::Bind) return;
  if (response == 1) return Fail("the keys from other programs were refused in the desktop's dialog");
  if (response != 0) return Fail("the desktop's GlobalShortcuts portal did not bind the keys");
  step = Step::Bound;
  triggers.assign(wanted.size(), "");
  // results: {"shortcuts": a(sa{sv})}, each with its trigger_description.
  if (api.sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
    while (api.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      api.sd_bus_message_read_basic(m, 's', &key);
      if (std::string_view(key ? key : "") != "shortcuts" ||
          api.sd_bus_message_enter_container(m, 'v', "a(sa{sv})") <= 0) {
        api.sd_bus_message_skip(m, "v");
        api.sd_bus_message_exit_container(m);
        continue;
      }
      api.sd_bus_message_enter_container(m, 'a', "(sa{sv})");
      while (api.sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
        const char* id = nullptr;
        api.sd_bus_message_read_basic(m, 's', &id);
        std::string trigger;
        if (api.sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
          while (api.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* k = nullptr;
            api.sd_bus_message_read_basic(m, 's', &k);
            char type = 0;
            const char* contents = nullptr;
            api.sd_bus_message_peek_type(m, &type, &contents);
            if (std::string_view(k ? k : "") == "trigger_description")
              trigger = VariantString(api, m, contents ? contents : "");
            else
              api.sd_bus_message_skip(m, "v");
            api.sd_bus_message_exit_container(m);
          }
          api.sd_bus_message_exit_container(m);
        }
        for (size_t i = 0; i < wanted.size(); ++i)
          if (wanted[i].id == (id ? id : "")) triggers[i] = trigger.empty() ? "?" : trigger;
        api.sd_bus_message_exit_container(m);
      }
      api.sd_bus_message_exit_container(m);
      api.sd_bus_message_exit_container(m);
      api.sd_bus_message_exit_container(m);
    }
    api.sd_bus_message_exit_container(m);
  }
  news.bound = true;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (triggers[i].empty()) news.refused.push_back(static_cast<int>(i));
}

void GlobalShortcutsPortal::Impl::OnActivated(sd_bus_message* m) {
  const char* path = nullptr;
  const char* id = nullptr;
  if (api.sd_bus_message_read_basic(m, 'o', &path) < 0 || api.sd_bus_message_read_basic(m, 's', &id) < 0) return;
  if (session.empty() || session != (path ? path : "")) return;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (wanted[i].id == (id ? id : "")) news.activated.push_back(static_cast<int>(i));
}

std::unique_ptr<GlobalShortcutsPortal> GlobalShortcutsPortal::Open(const std::vector<Shortcut>& shortcuts,
                                                                   std::string& why) {
  auto impl = std::make_unique<Impl>();
  impl->wanted = shortcuts;
  if (!impl->Connect(why)) return nullptr;
  impl->Request(Impl::Step::CreateSession);
  if (impl->news.failed) {
    why = impl->why;
    return nullptr;
  }
  return std::unique_ptr<GlobalShortcutsPortal>(new GlobalShortcutsPortal(std::move(impl)));
}

GlobalShortcutsPortal::GlobalShortcutsPortal(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
GlobalShortcutsPortal::~GlobalShortcutsPortal() = default;

int GlobalShortcutsPortal::Fd() const { return d_->api.sd_bus_get_fd(d_->bus); }

short GlobalShortcutsPortal::Events() const {
  const int e = d_->api.sd_bus_get_events(d_->bus);
  return static_cast<short>(e > 0 ? e : 0);
}

std::int64_t GlobalShortcutsPortal::DueMs() const {
  std::uint64_t usec = 0;
  if (d_->api.sd_bus_get_timeout(d_->bus, &usec) <= 0 || usec == UINT64_MAX) return -1;
  return static_cast<std::int64_t>(usec / 1000);  // CLOCK_MONOTONIC, as sd-bus counts
}

GlobalShortcutsPortal::News GlobalShortcutsPortal::Dispatch() {
  for (int i = 0; i < 64; ++i) {  // what came, a bounded number of messages at a time
    const int r = d_->api.sd_bus_process(d_->bus, nullptr);
    if (r < 0) {
      d_->Fail("the session bus went away");
      break;
    }
    if (r == 0) break;
  }
  News out = std::move(d_->news);
  d_->news = {};
  return out;
}

const std::string& GlobalShortcutsPortal::Why() const { return d_->why; }
const std::vector<std::string>& GlobalShortcutsPortal::Triggers() const { return d_->triggers; }

std::string GlobalShortcutsPortal::PortalTrigger(const KeyChord& k) {
  // The shortcuts' own form: modifiers in capitals, then the key's XKB name.
  std::string out;
  if (k.Modifiers & KeyChord::kCtrl) out += "CTRL+";
  if (k.Modifiers & KeyChord::kAlt) out += "ALT+";
  if (k.Modifiers & KeyChord::kShift) out += "SHIFT+";
  if (k.Modifiers & KeyChord::kSuper) out += "LOGO+";
  if (k.Key >= 'A' && k.Key <= 'Z') return out + static_cast<char>(k.Key - 'A' + 'a');
  if (k.Key >= '0' && k.Key <= '9') return out + static_cast<char>(k.Key);
  if (k.Key >= 0x70 && k.Key < 0x70 + 24) return out + "F" + std::to_string(k.Key - 0x70 + 1);
  switch (k.Key) {
    case 0x20: return out + "space";
    case 0x21: return out + "Prior";
    case 0x22: return out + "Next";
    case 0x23: return out + "End";
    case 0x24: return out + "Home";
    case 0x2D: return out + "Insert";
    case 0x2E: return out + "Delete";
    case 0x13: return out + "Pause";
    default: return out;
  }
}

}  // namespace ruler
