// Where the settings are kept: read as one section's text, saved as a whole
// new file, all or nothing. One implementation keeps them in a file; the
// tests keep them in memory.
#pragma once

#include <string>
#include <string_view>

namespace ruler {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The settings file's full path, as the error box names it.
  virtual const std::string& Path() const = 0;
  // The first section named `section`, its header and key lines; empty when
  // there is none, or the file is missing or cannot be read.
  virtual std::string LoadSection(std::string_view section) = 0;
  // The whole file, to be rewritten with one section changed; an empty text
  // when there is no file. False, with the reason, when it cannot be read.
  virtual bool LoadAll(std::string& text, std::string& why) = 0;
  // Puts `text` in the file's place in one step; false, with the reason, and
  // the old file left as it was, when it cannot.
  virtual bool SaveAll(const std::string& text, std::string& why) = 0;
};

}  // namespace ruler
