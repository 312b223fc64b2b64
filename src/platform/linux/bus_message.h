// sd-bus, loaded on first use, and its messages built and read with every
// step checked: each append, enter and read is tested, the first failure is
// kept, and the caller asks once at the end whether the whole message was
// right. (A desktop's portal is another program: its answers are read as
// input that may be anything.)
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruler {

#define RULER_SD_BUS(X)                                                                                     \
  X(sd_bus_open_user) X(sd_bus_get_unique_name) X(sd_bus_match_signal_async) X(sd_bus_process)            \
  X(sd_bus_get_fd) X(sd_bus_get_events) X(sd_bus_get_timeout) X(sd_bus_flush_close_unref)                 \
  X(sd_bus_message_read) X(sd_bus_message_read_basic) X(sd_bus_message_enter_container)                   \
  X(sd_bus_message_exit_container) X(sd_bus_message_peek_type) X(sd_bus_message_skip)                     \
  X(sd_bus_message_unref) X(sd_bus_slot_unref) X(sd_bus_message_new_method_call)                          \
  X(sd_bus_message_append_basic) X(sd_bus_message_open_container) X(sd_bus_message_close_container)       \
  X(sd_bus_call_async) X(sd_bus_message_is_method_error) X(sd_bus_message_get_error)

// libsystemd's bus functions; `loaded` false (with `why`) when the library or
// one of them is missing.
struct BusLib {
#define RULER_FIELD(name) decltype(&::name) name = nullptr;
  RULER_SD_BUS(RULER_FIELD)
#undef RULER_FIELD
  bool loaded = false;
  std::string why;
};
const BusLib& Bus();

// One value of an a{sv} of options.
struct BusOption {
  const char* key;
  char type;  // 's', 'u' or 'b'
  std::string s;
  std::uint32_t u = 0;
};

// Appends to a message under construction.
class BusWriter {
 public:
  BusWriter(const BusLib& lib, sd_bus_message* m) : lib_(lib), m_(m), ok_(m != nullptr) {}
  BusWriter& String(const std::string& s) { return Basic('s', s.c_str()); }
  BusWriter& Path(const std::string& s) { return Basic('o', s.c_str()); }
  BusWriter& Options(const std::vector<BusOption>& options);  // an a{sv}
  BusWriter& Option(const BusOption& o);                       // one entry of an open a{sv}
  // A container (an array 'a' of `contents`, a struct 'r', ...), closed by Close().
  BusWriter& Open(char type, const char* contents);
  BusWriter& Close();
  bool Ok() const { return ok_; }

 private:
  BusWriter& Basic(char type, const void* value);
  const BusLib& lib_;
  sd_bus_message* m_;
  bool ok_;
};

// Reads a received message from where it stands.
class BusReader {
 public:
  BusReader(const BusLib& lib, sd_bus_message* m) : lib_(lib), m_(m) {}
  bool U32(std::uint32_t& v);
  bool String(std::string& s) { return Text('s', s); }
  bool Path(std::string& s) { return Text('o', s); }
  // A file descriptor, still the message's own.
  bool Fd(int& fd);
  // Calls `fn(key, type)` for each entry of the a{sv} the message is at, with
  // the variant's contents' signature; `fn` reads the variant through one of
  // the Variant* calls below and returns true, or returns false to have it
  // skipped. False when the message holds no such dictionary.
  template <class Fn>
  bool Dict(Fn&& fn);
  // The variant the message is at, holding a string or object path (`type`
  // "s" or "o"), a u or an (ii).
  bool VariantString(std::string_view type, std::string& s);
  bool VariantU32(std::uint32_t& v);
  bool VariantPair(int& a, int& b);
  // Steps into the variant holding an array of structs (`contents` such as
  // "(ua{sv})") and calls `fn()` at each struct's start; `fn` reads its
  // members.
  template <class Fn>
  bool VariantStructs(const char* arraySignature, const char* structContents, Fn&& fn);

 private:
  bool Text(char type, std::string& s);
  bool Enter(char type, const char* contents) { return lib_.sd_bus_message_enter_container(m_, type, contents) > 0; }
  bool Exit() { return lib_.sd_bus_message_exit_container(m_) >= 0; }
  const BusLib& lib_;
  sd_bus_message* m_;
};

template <class Fn>
bool BusReader::Dict(Fn&& fn) {
  if (!Enter('a', "{sv}")) return false;
  while (Enter('e', "sv")) {
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if (lib_.sd_bus_message_read_basic(m_, 's', &key) < 0 || lib_.sd_bus_message_peek_type(m_, &type, &contents) < 0)
      return false;
    if (!fn(std::string_view(key ? key : ""), std::string_view(contents ? contents : "")) &&
        lib_.sd_bus_message_skip(m_, "v") < 0)
      return false;
    if (!Exit()) return false;
  }
  return Exit();
}

template <class Fn>
bool BusReader::VariantStructs(const char* arraySignature, const char* structContents, Fn&& fn) {
  if (!Enter('v', arraySignature)) return false;
  const std::string inArray(arraySignature + 1);  // "a(ua{sv})" holds "(ua{sv})"
  if (!Enter('a', inArray.c_str())) return false;
  while (Enter('r', structContents)) {
    if (!fn()) return false;
    if (!Exit()) return false;
  }
  return Exit() && Exit();
}

}  // namespace ruler
