// The settings file: its location, its INI text and the integer syntax of its values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruler {

// The integer syntax of a settings value: leading blanks, then an optional
// sign and decimal digits within 32 bits, or "$", "x", "X", "0x" or "0X" and
// hex digits fitting 32 bits (read as two's complement). Anything else,
// trailing text included, gives nothing.
std::optional<std::int32_t> ParseInt(std::string_view text);

// Line end of a new settings file: the system's own.
#ifdef _WIN32
constexpr std::string_view kNativeEol = "\r\n";
#else
constexpr std::string_view kNativeEol = "\n";
#endif

// The longest value a key gives, in characters of the file (bytes, or
// UTF-16 units in a Unicode file); longer ones are cut.
constexpr size_t kMaxValueLength = 2047;

// How a settings file's bytes hold its text. A file is read as the Windows
// profile services read it: UTF-16 when it starts with a UTF-16 byte-order
// mark, otherwise as bytes. A UTF-8 byte-order mark is also skipped, which
// Windows does not do (it breaks the first section there): files saved by
// older Notepad read as their author meant. Saves keep the file's encoding.
enum class TextEncoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

// Turns a file's bytes into UTF-8 text as they arrive, piece by piece, after
// looking at their byte-order mark. UTF-16 is decoded losslessly: a lone
// surrogate becomes its three-byte form, so that encoding the text again
// gives back the same bytes.
class TextDecoder {
 public:
  void Feed(std::string_view bytes, std::string& out);
  void Finish(std::string& out);
  TextEncoding Encoding() const { return encoding_; }

 private:
  void Detect(std::string& out);
  void Unit(std::uint32_t unit, std::string& out);
  std::string head_;        // the first bytes, until the byte-order mark is known
  bool known_ = false;
  TextEncoding encoding_ = TextEncoding::Bytes;
  int oddByte_ = -1;        // a UTF-16 unit's first byte, waiting for its second
  std::uint32_t high_ = 0;  // a high surrogate, waiting for its low one
};

// The encoding that a file starting with these bytes is read in.
TextEncoding EncodingOf(std::string_view start);

// UTF-8 text as the bytes of a file in `encoding`, byte-order mark included.
std::string EncodeText(std::string_view utf8, TextEncoding encoding);

// An INI file as text: read key by key, the way the Windows profile services
// read it, and rewritten with one section's keys replaced and the rest kept.
class IniDocument {
 public:
  IniDocument() = default;
  // The file's bytes, in any encoding TextDecoder knows.
  explicit IniDocument(std::string bytes);

  TextEncoding Encoding() const { return encoding_; }

  // The value of the first matching key in the first matching section, names
  // matched without regard to case, blanks around it and one pair of matching
  // quotes removed, cut to kMaxValueLength characters of the file.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;
  bool GetBool(std::string_view section, std::string_view key, bool def) const;

  // The file with `section` holding `pairs` first, in their order, followed by
  // whatever else it held but the keys named in `removed`; other sections,
  // keys and comments are kept, and so are the file's encoding and line ends.
  // A section that is not there is made only for pairs to put in it.
  std::string WithSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& pairs,
                          const std::vector<std::string>& removed = {}) const;

 private:
  struct Line {
    size_t offset;
    size_t length;  // without the line end
    size_t full;    // with it, so that a kept line is written back byte for byte
  };
  std::string_view LineAt(size_t i) const { return std::string_view(text_).substr(lines_[i].offset, lines_[i].length); }
  // The range of lines [begin, end) of the first section named `section`,
  // begin being its header; nothing when there is none.
  std::optional<std::pair<size_t, size_t>> FindSection(std::string_view section) const;

  std::string text_;  // decoded to UTF-8 (or the file's own bytes)
  std::vector<Line> lines_;
  std::string eol_;
  TextEncoding encoding_ = TextEncoding::Bytes;
};

// Picks the first section of a name out of a file read piece by piece, so that
// a huge file is scanned once without being held: the section read on its own
// gives the same values as the whole file. A line longer than kMaxLineKept
// keeps only its beginning.
class IniSectionCollector {
 public:
  static constexpr size_t kMaxLineKept = 1 << 20;
  explicit IniSectionCollector(std::string section) : section_(std::move(section)) {}
  // Takes the next piece of the file; false once the section has ended.
  bool Feed(std::string_view chunk);
  // The section's text (empty when the file has none), in UTF-8 with a
  // byte-order mark when the file was Unicode.
  std::string Finish();

 private:
  bool Line(std::string_view line);  // false once the section has ended
  bool Text(std::string_view text);  // false once the section has ended
  std::string section_;
  TextDecoder decoder_;
  std::string decoded_;
  bool lastWasCr_ = false;  // a CR ended the last line: a LF right after it belongs to it
  std::string partial_;   // the line being read
  std::string out_;
  bool inside_ = false;
  bool done_ = false;
};

}  // namespace ruler
