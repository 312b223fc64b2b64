// Settings kept in memory, for the form's tests: a file that exists or not,
// saves that are refused on demand, and a count of saves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/settings_store.h"

namespace ruler::testing {

class MemorySettingsStore : public SettingsStore {
 public:
  explicit MemorySettingsStore(std::optional<std::string> text = std::nullopt) : file(std::move(text)) {}

  std::string path = "/memory/ruler.ini";
  std::optional<std::string> file;  // nothing: there is no file
  bool refuseSaves = false;
  int saves = 0;

  const std::string& Path() const override { return path; }
  std::string LoadSection(std::string_view section) override {
    IniSectionCollector collector{std::string(section)};
    if (file) collector.Feed(*file);
    return collector.Finish();
  }
  bool LoadAll(std::string& text, std::string&) override {
    text = file.value_or("");
    return true;
  }
  bool SaveAll(const std::string& text, std::string& why) override {
    if (refuseSaves) {
      why = "refused";
      return false;
    }
    file = text;
    ++saves;
    return true;
  }
};

}  // namespace ruler::testing
