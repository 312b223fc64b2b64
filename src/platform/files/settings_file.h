// The settings kept in a file: where it is, and how it is read and saved.
#pragma once

#include <string>
#include <string_view>

#include "core/settings_store.h"
#include "platform/files/files.h"

namespace ruler::files {

// The one place that decides where the settings file is: beside the program,
// named as it is, with ".ini" for its extension.
std::string SettingsFilePath();

class FileSettingsStore : public SettingsStore {
 public:
  explicit FileSettingsStore(std::string path, SaveHooks hooks = {})
      : path_(std::move(path)), hooks_(std::move(hooks)) {}

  const std::string& Path() const override { return path_; }
  // Reads the file in pieces, keeping only the section: a huge file costs one
  // pass and no memory.
  std::string LoadSection(std::string_view section) override;
  bool LoadAll(std::string& text, std::string& why) override;
  // On failure the reason also goes to the log (LogLine), since the error box
  // names only the file.
  bool SaveAll(const std::string& text, std::string& why) override;

 private:
  std::string path_;
  SaveHooks hooks_;
};

}  // namespace ruler::files
