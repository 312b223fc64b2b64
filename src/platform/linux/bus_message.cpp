/*
 * Fills one shared table with the bus functions at run time, and implements the writer and reader
 * that call through it. The writer latches its first failure in ok_, so the calls chained after it
 * touch nothing and one Ok() at the end covers them all. The reader keeps no such state: each call
 * reports its own result and moves the message's position, so calls must follow the order of the
 * data.
 */
#include "platform/linux/bus_message.h"

#include "platform/linux/loaded_library.h"

namespace ruler {

const BusLib& Bus() {
  // Runs once, on the first call. A failed load is kept as well: later calls return the same `why`
  // without trying again.
  static const BusLib lib = [] {
    BusLib b;
    void* so = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!so) {
      b.why = "cannot load libsystemd.so.0";
      return b;
    }
    bool all = true;
// The load stands left of && so that it still runs for the remaining names after one has failed.
#define RULER_BUS_SYM(name) all = LoadFunction(so, b.name, #name) && all;
    RULER_SD_BUS(RULER_BUS_SYM)
#undef RULER_BUS_SYM
    b.loaded = all;
    if (!all) b.why = "libsystemd lacks a function the ruler needs";
    return b;
  }();
  return lib;
}

BusWriter& BusWriter::Basic(char type, const void* value) {
  ok_ = ok_ && lib_.sd_bus_message_append_basic(m_, type, value) >= 0;
  return *this;
}

BusWriter& BusWriter::Open(char type, const char* contents) {
  ok_ = ok_ && lib_.sd_bus_message_open_container(m_, type, contents) >= 0;
  return *this;
}

BusWriter& BusWriter::Close() {
  ok_ = ok_ && lib_.sd_bus_message_close_container(m_) >= 0;
  return *this;
}

BusWriter& BusWriter::Options(const std::vector<BusOption>& options) {
  Open('a', "{sv}");
  for (const BusOption& o : options) Option(o);
  return Close();
}

BusWriter& BusWriter::Option(const BusOption& o) {
  Open('e', "sv").Basic('s', o.key);
  const char sig[2] = {o.type, 0};
  Open('v', sig);
  if (o.type == 's') {
    Basic('s', o.s.c_str());
  } else if (o.type == 'b') {
    // sd-bus reads a 'b' through a pointer to int, so any non-zero u goes out as 1.
    const int b = o.u ? 1 : 0;
    Basic('b', &b);
  } else {
    Basic('u', &o.u);
  }
  return Close().Close();
}

bool BusReader::Text(char type, std::string& s) {
  const char* text = nullptr;
  if (lib_.sd_bus_message_read_basic(m_, type, &text) <= 0 || !text) return false;
  s = text;
  return true;
}

bool BusReader::U32(std::uint32_t& v) { return lib_.sd_bus_message_read_basic(m_, 'u', &v) > 0; }

bool BusReader::Fd(int& fd) { return lib_.sd_bus_message_read_basic(m_, 'h', &fd) > 0 && fd >= 0; }

bool BusReader::VariantString(std::string_view type, std::string& s) {
  // Turned down before the message moves, so Dict can still skip the whole variant.
  if (type != "s" && type != "o") return false;
  const char* text = nullptr;
  const char sig[2] = {type[0], 0};
  if (!Enter('v', sig)) return false;
  const bool read = lib_.sd_bus_message_read_basic(m_, sig[0], &text) > 0 && text;
  if (read) s = text;
  return Exit() && read;
}

bool BusReader::VariantU32(std::uint32_t& v) {
  if (!Enter('v', "u")) return false;
  const bool read = U32(v);
  return Exit() && read;
}

bool BusReader::VariantPair(int& a, int& b) {
  if (!Enter('v', "(ii)")) return false;
  const bool read = lib_.sd_bus_message_read(m_, "(ii)", &a, &b) > 0;
  return Exit() && read;
}

}  // namespace ruler
