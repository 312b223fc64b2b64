// The GlobalShortcuts portal: CreateSession, then BindShortcuts with the
// ruler's shortcuts and the keys it prefers (the desktop may ask the user in
// a dialog), each answered through a Request's Response signal; then the
// portal's Activated signal for each press. All of it from the ruler's loop,
// on a bus connection of its own; libsystemd loaded on the first use.
#include "platform/linux/global_shortcuts.h"

#include <unistd.h>

#include <string_view>

#include "platform/linux/bus_message.h"

namespace ruler {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;  // a call that shows nothing
// What the ruler says where the desktop has no such keys, whatever the way it shows it.
std::string NoKeysHere(const char* how) {
  return std::string("this desktop gives X11 programs no keys from other programs (") + how +
         "); the ruler's keys work while it has the keyboard";
}

}  // namespace

struct GlobalShortcutsPortal::Impl {
  const BusLib& api = Bus();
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
  if (api.sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, kShortcuts,
                                         s == Step::CreateSession ? "CreateSession" : "BindShortcuts") < 0)
    m = nullptr;
  BusWriter w(api, m);
  const auto shortcuts = [&] {  // a(sa{sv}), as BindShortcuts takes them
    w.Open('a', "(sa{sv})");
    for (const Shortcut& sc : wanted)
      w.Open('r', "sa{sv}")
          .String(sc.id)
          .Options({{"description", 's', sc.description}, {"preferred_trigger", 's', PortalTrigger(sc.preferred)}})
          .Close();
    w.Close();
  };
  if (s == Step::Bind) {
    w.Path(session);
    shortcuts();
    w.String("").Options({{"handle_token", 's', token}});  // no parent window the portal knows
  } else {
    // KDE Plasma 5.27 binds the shortcuts CreateSession's options carry and none that BindShortcuts names
    // (it only shows its settings there). It names the keys' group by the app id and the session's token:
    // a token of its own for each run would leave a new group behind every time.
    w.Open('a', "{sv}").Option({"handle_token", 's', token}).Option({"session_handle_token", 's', "ruler_keys"});
    w.Open('e', "sv").String("shortcuts").Open('v', "a(sa{sv})");
    shortcuts();
    w.Close().Close().Close();
  }
  if (!w.Ok()) {
    if (m) api.sd_bus_message_unref(m);
    return Fail("cannot write the call to the desktop's GlobalShortcuts portal");
  }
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
  BusReader r(api, m);
  std::uint32_t response = 2;
  if (!r.U32(response)) response = 2;
  if (step == Step::CreateSession) {
    if (response != 0) return Fail(NoKeysHere("its GlobalShortcuts portal opened no session"));
    r.Dict([&](std::string_view key, std::string_view type) {
      return key == "session_handle" && r.VariantString(type, session);
    });
    if (session.empty()) return Fail("the desktop's GlobalShortcuts portal named no session");
    return Request(Step::Bind);
  }
  if (step != Step::Bind) return;
  if (response == 1) return Fail("the keys from other programs were refused in the desktop's dialog");
  if (response != 0) return Fail("the desktop's GlobalShortcuts portal did not bind the keys");
  step = Step::Bound;
  triggers.assign(wanted.size(), "");
  // results: {"shortcuts": a(sa{sv})}, each with its trigger_description.
  r.Dict([&](std::string_view key, std::string_view type) {
    if (key != "shortcuts" || type != "a(sa{sv})") return false;
    return r.VariantStructs("a(sa{sv})", "sa{sv}", [&] {
      std::string id, trigger;
      if (!r.String(id)) return false;
      const bool read = r.Dict([&](std::string_view k, std::string_view t) {
        return k == "trigger_description" && r.VariantString(t, trigger);
      });
      for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i].id == id) triggers[i] = trigger.empty() ? "?" : trigger;
      return read;
    });
  });
  news.bound = true;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (triggers[i].empty()) news.refused.push_back(static_cast<int>(i));
}

void GlobalShortcutsPortal::Impl::OnActivated(sd_bus_message* m) {
  BusReader r(api, m);
  std::string path, id;
  if (!r.Path(path) || !r.String(id)) return;
  if (session.empty() || session != path) return;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (wanted[i].id == id) news.activated.push_back(static_cast<int>(i));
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
