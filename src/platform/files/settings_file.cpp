#include "platform/files/settings_file.h"

#include "core/settings.h"

namespace ruler::files {

std::string IniPathFor(std::string_view exePath, std::string_view separators) {
  size_t nameStart = exePath.find_last_of(separators);
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  size_t dot = exePath.rfind('.');
  std::string path(exePath);
  if (dot != std::string_view::npos && dot >= nameStart) path.resize(dot);
  return path + ".ini";
}

SettingsPlaces FindSettingsPlaces() {
  SettingsPlaces p;
  p.besideProgram = IniPathFor(ExecutablePath());
  const std::string folder = FolderOf(p.besideProgram);
  p.folderWritable = CanCreateIn(folder);
  p.userFile = UserSettingsFile();
#ifndef _WIN32
  p.inPrefixBin = folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "/bin") == 0;
#endif
  // Asked only where it decides, and only whether it is there: the settings
  // themselves are read later, once.
  if (p.inPrefixBin && p.folderWritable)
    p.besideExists = ReadChunks(p.besideProgram, [](std::string_view) { return false; }) != ReadResult::Missing;
  return p;
}

SettingsFile SettingsFileForThisUser() { return ChooseSettingsFile(FindSettingsPlaces()); }

std::string FileSettingsStore::LoadSection(std::string_view section) {
  IniSectionCollector collector{std::string(section)};
  auto feed = [&](std::string_view chunk) { return collector.Feed(chunk); };
  if (ReadChunks(path_, feed) == ReadResult::Missing && !startFrom_.empty()) ReadChunks(startFrom_, feed);
  return collector.Finish();
}

bool FileSettingsStore::LoadAll(std::string& text, std::string& why) {
  // A file that exists but cannot be read is left alone rather than lost.
  switch (ReadAll(path_, text, &why)) {
    case ReadResult::Ok: return true;
    case ReadResult::Missing:
      // The new file starts as a copy of the one the settings started from.
      if (startFrom_.empty() || ReadAll(startFrom_, text) != ReadResult::Ok) text.clear();
      return true;
    case ReadResult::Failed: break;
  }
  LogLine("ruler: cannot read " + path_ + ": " + why);
  return false;
}

bool FileSettingsStore::SaveAll(const std::string& text, std::string& why) {
  if ((!makeFolder_ || MakeFolders(FolderOf(path_), why)) && ReplaceAll(path_, text, why, hooks_)) return true;
  LogLine("ruler: cannot save " + path_ + ": " + why);
  return false;
}

}  // namespace ruler::files
