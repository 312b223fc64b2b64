// Fuzzes the settings reader and the integer syntax: no input may crash,
// hang or trip a sanitizer, and whatever a save writes into any file must
// read back to the values written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// A value's length in characters of the file: bytes, or at least the UTF-16
// units of a Unicode file's text (UTF-8 here: a character of four bytes is
// two units).
std::size_t Length(const std::string& v, bool unicode) {
  if (!unicode) return v.size();
  std::size_t units = 0;
  auto cont = [&](std::size_t i) { return i < v.size() && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (cont(i)) continue;
    units += static_cast<unsigned char>(v[i]) >= 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3) ? 2 : 1;
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using ruler::IniDocument;
  using ruler::ParseInt;

  // The integer syntax on the raw input, and on its first line.
  // Whatever it reads, written back as decimal, reads as the same value.
  for (auto value : {ParseInt(text), ParseInt(std::string_view(text).substr(0, text.find('\n')))})
    if (value) Require(ParseInt(std::to_string(*value)) == value);

  const IniDocument ini(text);
  const char* keys[] = {"Left", "Top", "width", "orient", "horizon", "blend", "bgcolor"};
  std::vector<std::pair<std::string, std::string>> pairs;
  std::int32_t seed = 0;
  for (const char* k : keys) {
    auto v = ini.Get("RULER", k);
    if (v) Require(Length(*v, ini.Encoding() != ruler::TextEncoding::Bytes) <= ruler::kMaxValueLength);
    std::int32_t n = ini.GetInt("RULER", k, 17);
    seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * 31u + static_cast<std::uint32_t>(n));
    pairs.emplace_back(k, std::to_string(seed));
  }
  // Reading only the section, fed in pieces of any size, gives the same values.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, size / 3 + 1}) {
    ruler::IniSectionCollector collector("RULER");
    for (std::size_t at = 0; at < size; at += piece)
      if (!collector.Feed(std::string_view(text).substr(at, piece))) break;
    const IniDocument section(collector.Finish());
    for (const char* k : keys) Require(section.Get("RULER", k) == ini.Get("RULER", k));
  }

  // A value written as signed decimal reads back as itself.
  for (const auto& [k, v] : pairs) Require(ParseInt(v) == std::stoi(v));

  // A save into this file reads back to what it wrote, and so does the next
  // one, after which saving the same values changes nothing.
  const std::string saved = ini.WithSection("RULER", pairs);
  const IniDocument again(saved);
  for (const auto& [k, v] : pairs) Require(again.Get("RULER", k) == v);
  const std::string second = again.WithSection("RULER", pairs);
  const IniDocument third(second);
  for (const auto& [k, v] : pairs) Require(third.Get("RULER", k) == v);
  Require(third.WithSection("RULER", pairs) == second);
  return 0;
}
