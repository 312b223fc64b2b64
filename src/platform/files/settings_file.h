// The settings kept in a file: where it is, and how it is read and saved.
#pragma once

#include <string>
#include <string_view>

#include "core/settings_store.h"
#include "platform/files/files.h"

namespace ruler::files {

// Characters that end a folder name in a path.
#ifdef _WIN32
constexpr std::string_view kPathSeparators = "\\/:";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

// The executable's path with its extension replaced by ".ini". The extension
// is the part from the last '.' after the last separator; a name without one
// gets ".ini" appended.
std::string IniPathFor(std::string_view exePath, std::string_view separators = kPathSeparators);

// What decides where the settings file is, as found on this system.
struct SettingsPlaces {
  std::string besideProgram;   // the program's path with ".ini" for its extension
  bool folderWritable = false;  // the program's folder takes new files from this user
  std::string userFile;         // the file in the user's own configuration folder; empty when unknown
  bool inPrefixBin = false;     // the program's folder is a prefix's "bin" (~/.local/bin, /usr/local/bin)
  bool besideExists = false;    // a settings file already lies beside the program (asked only in a writable bin)
};

struct SettingsFile {
  std::string path;
  bool inUserFolder = false;  // its folder is made at the first save
  std::string startFrom;      // read instead while `path` does not exist yet
  friend bool operator==(const SettingsFile&, const SettingsFile&) = default;
};

// A portable copy keeps its settings beside itself. An installed one keeps
// them in the user's configuration folder: one whose folder the user cannot
// write (a save must write a new file beside the old one and swap it in, so a
// settings file there, even one the user may write, could not be saved
// whole), and one in a prefix's bin folder the user can write (installed with
// --prefix ~/.local), unless a settings file already lies beside it (then it
// is a portable copy that happens to live there). Until the user's own file
// exists, a file beside an installed copy is where the settings start.
inline SettingsFile ChooseSettingsFile(const SettingsPlaces& p) {
  const bool installed = !p.folderWritable || (p.inPrefixBin && !p.besideExists);
  if (!installed || p.userFile.empty()) return {p.besideProgram, false, {}};
  return {p.userFile, true, p.besideProgram};
}

// The places on this system, for the running program and user.
SettingsPlaces FindSettingsPlaces();

// The one place that decides where the settings file is, once at start-up:
// ChooseSettingsFile(FindSettingsPlaces()).
SettingsFile SettingsFileForThisUser();

// The user's settings file (beside nothing), from the environment as the
// system gives it: on Linux $XDG_CONFIG_HOME/ruler/ruler.ini, ~/.config
// standing in when that is unset or not absolute, the home folder taken from
// the password database when HOME is unset; on Windows ruler.ini in a Ruler
// folder in the user's roaming application data. Empty when it cannot be found.
std::string UserSettingsFile();

class FileSettingsStore : public SettingsStore {
 public:
  explicit FileSettingsStore(std::string path, SaveHooks hooks = {})
      : path_(std::move(path)), hooks_(std::move(hooks)) {}
  explicit FileSettingsStore(const SettingsFile& file, SaveHooks hooks = {})
      : path_(file.path), hooks_(std::move(hooks)), makeFolder_(file.inUserFolder), startFrom_(file.startFrom) {}

  const std::string& Path() const override { return path_; }
  // Reads the file in pieces, keeping only the section: a huge file costs one
  // pass and no memory. While the file is missing, the one to start from is read.
  std::string LoadSection(std::string_view section) override;
  bool LoadAll(std::string& text, std::string& why) override;
  // In the user's configuration folder, a missing folder on the way to the
  // file is made first. On failure the reason also goes to the log
  // (LogLine), since the error box names only the file.
  bool SaveAll(const std::string& text, std::string& why) override;

 private:
  std::string path_;
  SaveHooks hooks_;
  bool makeFolder_ = false;
  std::string startFrom_;
};

}  // namespace ruler::files
