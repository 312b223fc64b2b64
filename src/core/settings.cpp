#include "core/settings.h"

#include <algorithm>

namespace ruler {

std::string IniPathFor(std::string_view exePath, std::string_view separators) {
  size_t nameStart = exePath.find_last_of(separators);
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  size_t dot = exePath.rfind('.');
  std::string path(exePath);
  if (dot != std::string_view::npos && dot >= nameStart) path.resize(dot);
  return path + ".ini";
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The section name of a header line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  size_t close = line.find(']');
  return Trim(line.substr(0, close));
}

// The key of a key=value line, or nothing for comments and other lines.
std::optional<std::string_view> KeyName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '[') return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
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

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
  lines_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
  size_t pos = 0;
  while (pos < text_.size()) {
    size_t nl = text_.find('\n', pos);
    size_t end = nl == std::string::npos ? text_.size() : nl;
    size_t len = end - pos;
    if (nl != std::string::npos && len > 0 && text_[end - 1] == '\r') --len;
    lines_.push_back({pos, len, (nl == std::string::npos ? end : end + 1) - pos});
    if (eol_.empty() && nl != std::string::npos) eol_ = (nl > 0 && text_[nl - 1] == '\r') ? "\r\n" : "\n";
    pos = end + 1;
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
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kMaxValueLength));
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
                                     const std::vector<std::pair<std::string, std::string>>& pairs) const {
  std::string out;
  out.reserve(text_.size() + 256);
  // Lines kept go back as they were, line end included; a last line without
  // one gets one only when something follows it.
  bool open = false;
  auto keep = [&](size_t i) {
    if (open) out += eol_;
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
  if (!range) {
    for (size_t i = 0; i < lines_.size(); ++i) keep(i);
    line("[" + std::string(section) + "]");
    writePairs();
    return out;
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > range->first && i < range->second) {
      auto name = KeyName(LineAt(i));
      bool replaced = name && std::any_of(pairs.begin(), pairs.end(),
                                          [&](const auto& p) { return SameName(*name, p.first); });
      if (replaced) continue;
    }
    keep(i);
    if (i == range->first) writePairs();
  }
  if (open) out += eol_;
  return out;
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

bool IniSectionCollector::Feed(std::string_view chunk) {
  if (done_) return false;
  while (!chunk.empty()) {
    size_t nl = chunk.find('\n');
    std::string_view piece = chunk.substr(0, nl);
    if (partial_.size() < kMaxLineKept) partial_.append(piece.substr(0, kMaxLineKept - partial_.size()));
    if (nl == std::string_view::npos) break;
    chunk.remove_prefix(nl + 1);
    std::string_view line = partial_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool more = Line(line);
    partial_.clear();
    if (!more) {
      done_ = true;
      return false;
    }
  }
  return true;
}

std::string IniSectionCollector::Finish() {
  if (!done_ && !partial_.empty()) Line(partial_);
  partial_.clear();
  done_ = true;
  return std::move(out_);
}

std::string ErrorBoxText(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

}  // namespace ruler
