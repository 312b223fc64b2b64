#include "core/settings.h"

#include <algorithm>

namespace ruler {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks around names and values: what the profile services strip. Vertical
// tab is stripped on Windows; form feed and Ctrl+Z (a DOS end of file) are
// stripped as Wine strips them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A line ends at CR LF, at LF or at a CR alone.
constexpr std::string_view kLineEnds = "\r\n";

void AppendUtf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::uint32_t unit, bool bigEndian, std::string& out) {
  const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  out += bigEndian ? hi : lo;
  out += bigEndian ? lo : hi;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A name once trimmed: the profile services hand names on as C strings, so
// a NUL ends it.
std::string_view UpToNul(std::string_view name) { return name.substr(0, name.find('\0')); }

// The section name of a header line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  size_t close = line.find(']');
  return UpToNul(Trim(line.substr(0, close)));
}

// The key of a key=value line, or nothing for comments and other lines.
std::optional<std::string_view> KeyName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '[') return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return UpToNul(Trim(line.substr(0, eq)));
}

// A value as the read buffer takes it: kMaxValueLength characters of the
// file, bytes in an 8-bit one and UTF-16 units in a Unicode one, whose text
// is UTF-8 here. A pair that does not fit whole leaves its first half, as a
// lone one is written in UTF-8 when a UTF-16 file is read.
std::string CutToReadBuffer(std::string_view value, bool unicode) {
  if (!unicode || value.size() <= kMaxValueLength) return std::string(value.substr(0, kMaxValueLength));
  size_t units = 0, i = 0;
  while (i < value.size() && units < kMaxValueLength) {
    const auto b = static_cast<unsigned char>(value[i]);
    const size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    size_t n = 1;
    while (n < want && i + n < value.size() && (static_cast<unsigned char>(value[i + n]) & 0xC0) == 0x80) ++n;
    if (n == 4 && units + 2 > kMaxValueLength) {
      std::string out(value.substr(0, i));
      const std::uint32_t cp = (b & 0x07u) << 18 | (value[i + 1] & 0x3Fu) << 12 | (value[i + 2] & 0x3Fu) << 6 |
                               (value[i + 3] & 0x3Fu);
      if (cp >= 0x10000 && cp <= 0x10FFFF) AppendUtf8(0xD800 + ((cp - 0x10000) >> 10), out);
      return out;
    }
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return std::string(value.substr(0, i));
}

}  // namespace

std::optional<std::int32_t> ParseInt(std::string_view text) {
  std::string replaced;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    replaced = "$";
    replaced += text.substr(2);
    text = replaced;
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  bool hex = false;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  } else if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    hex = true;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;

  if (hex) {
    std::uint64_t v = 0;
    for (char c : text) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
      if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > limit) return std::nullopt;
  }
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
}

void TextDecoder::Feed(std::string_view bytes, std::string& out) {
  if (!known_) {
    const size_t take = std::min(bytes.size(), 3 - head_.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (head_.size() < 3) return;
    Detect(out);
  }
  if (encoding_ == TextEncoding::Bytes || encoding_ == TextEncoding::Utf8Bom) {
    out.append(bytes);
    return;
  }
  const bool be = encoding_ == TextEncoding::Utf16Be;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (oddByte_ < 0) {
      oddByte_ = b;
      continue;
    }
    const auto first = static_cast<std::uint32_t>(oddByte_);
    oddByte_ = -1;
    Unit(be ? (first << 8 | b) : (static_cast<std::uint32_t>(b) << 8 | first), out);
  }
}

TextEncoding EncodingOf(std::string_view start) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8Bom;
  if (start.substr(0, 2) == "\xFF\xFE") return TextEncoding::Utf16Le;
  if (start.substr(0, 2) == "\xFE\xFF") return TextEncoding::Utf16Be;
  return TextEncoding::Bytes;
}

void TextDecoder::Detect(std::string& out) {
  known_ = true;
  encoding_ = EncodingOf(head_);
  std::string_view head = head_;
  head.remove_prefix(encoding_ == TextEncoding::Bytes ? 0 : encoding_ == TextEncoding::Utf8Bom ? 3 : 2);
  const std::string rest(head);
  head_.clear();
  Feed(rest, out);
}

void TextDecoder::Finish(std::string& out) {
  if (!known_) Detect(out);
  // Half a UTF-16 unit at the end is no character and is dropped.
  oddByte_ = -1;
  if (high_) AppendUtf8(high_, out);
  high_ = 0;
}

void TextDecoder::Unit(std::uint32_t unit, std::string& out) {
  if (high_) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00), out);
      high_ = 0;
      return;
    }
    AppendUtf8(high_, out);
    high_ = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) high_ = unit;
  else AppendUtf8(unit, out);
}

std::string EncodeText(std::string_view utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Bytes: return std::string(utf8);
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + std::string(utf8);
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: break;
  }
  const bool be = encoding == TextEncoding::Utf16Be;
  std::string out;
  out.reserve(2 + utf8.size() * 2);
  AppendUtf16(0xFEFF, be, out);
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    size_t used = 1;
    for (; used < n && i + used < utf8.size(); ++used) {
      const auto cont = static_cast<unsigned char>(utf8[i + used]);
      if ((cont & 0xC0) != 0x80) break;
      cp = cp << 6 | (cont & 0x3F);
    }
    // Only text this program decoded or wrote reaches here, so a broken
    // sequence cannot occur; were it to, it becomes U+FFFD, never a crash.
    if (used != n || (n == 1 && b >= 0x80)) cp = 0xFFFD;
    i += used;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUtf16(0xD800 + (cp >> 10), be, out);
      AppendUtf16(0xDC00 + (cp & 0x3FF), be, out);
    } else {
      AppendUtf16(cp, be, out);
    }
  }
  return out;
}

IniDocument::IniDocument(std::string bytes) {
  if (EncodingOf(bytes) == TextEncoding::Bytes) {
    text_ = std::move(bytes);
  } else {
    TextDecoder decoder;
    decoder.Feed(bytes, text_);
    decoder.Finish(text_);
    encoding_ = decoder.Encoding();
  }
  lines_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
  size_t pos = 0;
  while (pos < text_.size()) {
    const size_t end = std::min(text_.find_first_of(kLineEnds, pos), text_.size());
    size_t eolLength = 0;
    if (end < text_.size()) eolLength = text_.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    lines_.push_back({pos, end - pos, end - pos + eolLength});
    if (eol_.empty() && eolLength) eol_ = text_.substr(end, eolLength);
    pos = end + eolLength;
  }
  if (eol_.empty()) eol_ = kNativeEol;
}

std::optional<std::pair<size_t, size_t>> IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(LineAt(i));
    if (!name || !SameName(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && !SectionName(LineAt(end))) ++end;
    return std::make_pair(i, end);
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  auto range = FindSection(section);
  if (!range) return std::nullopt;
  for (size_t i = range->first + 1; i < range->second; ++i) {
    std::string_view line = LineAt(i);
    auto name = KeyName(line);
    if (!name || !SameName(*name, key)) continue;
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    value = value.substr(0, value.find('\0'));  // the profile services hand values on as C strings
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return CutToReadBuffer(value, encoding_ != TextEncoding::Bytes);
  }
  return std::nullopt;
}

std::int32_t IniDocument::GetInt(std::string_view section, std::string_view key, std::int32_t def) const {
  auto value = Get(section, key);
  if (!value) return def;
  return ParseInt(*value).value_or(def);
}

bool IniDocument::GetBool(std::string_view section, std::string_view key, bool def) const {
  return GetInt(section, key, def ? 1 : 0) != 0;
}

std::string IniDocument::WithSection(std::string_view section,
                                     const std::vector<std::pair<std::string, std::string>>& pairs,
                                     const std::vector<std::string>& removed) const {
  std::string out;
  out.reserve(text_.size() + 256);
  // Lines kept go back as they were, line end included; a last line without
  // one gets one only when something follows it.
  bool open = false;
  auto keep = [&](size_t i) {
    if (open) out += eol_;
    // A CR that ended the line before, followed by the LF that ends an empty
    // line, would read as one line end: the empty line ends in CR LF instead.
    if (!out.empty() && out.back() == '\r' && lines_[i].length == 0 && text_[lines_[i].offset] == '\n') out += '\r';
    out.append(text_, lines_[i].offset, lines_[i].full);
    open = lines_[i].full == lines_[i].length;
  };
  auto line = [&](std::string_view s) {
    if (open) out += eol_;
    out += s;
    out += eol_;
    open = false;
  };
  auto writePairs = [&] {
    for (const auto& [k, v] : pairs) line(k + "=" + v);
  };
  auto range = FindSection(section);
  if (!range && pairs.empty()) return EncodeText(text_, encoding_);
  if (!range) {
    for (size_t i = 0; i < lines_.size(); ++i) keep(i);
    line("[" + std::string(section) + "]");
    writePairs();
    return EncodeText(out, encoding_);
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > range->first && i < range->second) {
      auto name = KeyName(LineAt(i));
      bool replaced = name && (std::any_of(pairs.begin(), pairs.end(),
                                           [&](const auto& p) { return SameName(*name, p.first); }) ||
                               std::any_of(removed.begin(), removed.end(),
                                           [&](const std::string& r) { return SameName(*name, r); }));
      if (replaced) continue;
    }
    keep(i);
    if (i == range->first) writePairs();
  }
  if (open) out += eol_;
  return EncodeText(out, encoding_);
}

bool IniSectionCollector::Line(std::string_view line) {
  if (auto name = SectionName(line)) {
    if (inside_) return false;  // the next section: ours is complete
    inside_ = SameName(*name, section_);
  }
  // Comments and other lines without a key read as nothing: they are not kept.
  if (inside_ && (out_.empty() || KeyName(line))) {
    out_ += line;
    out_ += '\n';
  }
  return true;
}

bool IniSectionCollector::Text(std::string_view text) {
  while (!text.empty()) {
    if (lastWasCr_ && text.front() == '\n') text.remove_prefix(1);  // the rest of a CR LF
    lastWasCr_ = false;
    const size_t end = text.find_first_of(kLineEnds);
    std::string_view piece = text.substr(0, end);
    if (partial_.size() < kMaxLineKept) partial_.append(piece.substr(0, kMaxLineKept - partial_.size()));
    if (end == std::string_view::npos) break;
    lastWasCr_ = text[end] == '\r';
    text.remove_prefix(end + 1);
    const bool more = Line(partial_);
    partial_.clear();
    if (!more) {
      done_ = true;
      return false;
    }
  }
  return true;
}

bool IniSectionCollector::Feed(std::string_view chunk) {
  if (done_) return false;
  decoded_.clear();
  decoder_.Feed(chunk, decoded_);
  return Text(decoded_);
}

std::string IniSectionCollector::Finish() {
  if (!done_) {
    decoded_.clear();
    decoder_.Finish(decoded_);
    Text(decoded_);
  }
  if (!done_ && !partial_.empty()) Line(partial_);
  partial_.clear();
  done_ = true;
  // The section of a Unicode file says so, so that its values are cut as the
  // whole file's are.
  if (!out_.empty() && decoder_.Encoding() != TextEncoding::Bytes) out_.insert(0, "\xEF\xBB\xBF");
  return std::move(out_);
}

}  // namespace ruler
