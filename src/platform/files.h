// Whole-file reads and all-or-nothing replacement, one implementation per OS.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ruler::files {

enum class ReadResult { Ok, Missing, Failed };

// Reads the file piece by piece, in order, until `sink` returns false.
// Missing: no such file; Failed: it exists but cannot be read (a folder, no right).
ReadResult ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& sink);

// Reads the whole file.
inline ReadResult ReadAll(const std::string& path, std::string& out) {
  out.clear();
  ReadResult r = ReadChunks(path, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  if (r != ReadResult::Ok) out.clear();
  return r;
}

// Writes `data` to a new file in the same folder and puts it in the place of
// `path` in one step, so the file is always either the old or the new one.
// A read-only file is refused as a folder one cannot write to is. On failure
// returns false, leaves the old file and no temporary file, and says why in `why`.
// `beforeReplace` runs between the two steps; a test uses it to fail there.
bool ReplaceAll(const std::string& path, const std::string& data, std::string& why,
                const std::function<void()>& beforeReplace = nullptr);

}  // namespace ruler::files
