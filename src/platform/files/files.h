// Files, one implementation per OS: whole-file reads, all-or-nothing
// replacement, the running program's path and a line for a log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ruler::files {

enum class ReadResult { Ok, Missing, Failed };

// Reads the file piece by piece, in order, until `sink` returns false.
// Missing: no such file; Failed: it exists but cannot be read (a folder, no
// right), with the reason in `why`.
ReadResult ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                      std::string* why = nullptr);

// Reads the whole file.
inline ReadResult ReadAll(const std::string& path, std::string& out, std::string* why = nullptr) {
  out.clear();
  ReadResult r = ReadChunks(
      path,
      [&](std::string_view chunk) {
        out.append(chunk);
        return true;
      },
      why);
  if (r != ReadResult::Ok) out.clear();
  return r;
}

// Moments inside a save at which a caller may step in: a test stops a save
// there, or fails it, to show that the file stays whole.
struct SaveHooks {
  // When set, the new file is written in two halves with this call between.
  std::function<void()> midWrite;
  // Runs once the new file is complete, before it takes the old one's place.
  std::function<void()> beforeReplace;
};

// Writes `data` to a new file in the same folder and puts it in the place of
// `path` in one step, so the file is always either the old or the new one.
// A read-only file is refused as a folder one cannot write to is. On failure
// returns false, leaves the old file and no temporary file, and says why in `why`.
bool ReplaceAll(const std::string& path, const std::string& data, std::string& why, const SaveHooks& hooks = {});

// The running program's full path (UTF-8).
std::string ExecutablePath();

// Whether this user may make new files in `folder`.
bool CanCreateIn(const std::string& folder);

// Makes `folder` and any missing folders above it, private to this user
// where the system has such a notion; false with the reason when it cannot.
bool MakeFolders(const std::string& folder, std::string& why);

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string& path);

// A line for whoever watches the program: standard error on Linux, the
// debugger's output on Windows.
void LogLine(const std::string& text);

}  // namespace ruler::files
