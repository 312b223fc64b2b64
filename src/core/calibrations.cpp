#include "core/calibrations.h"

#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/units.h"

namespace ruler {

void CalibrationStore::Read(std::string section) {
  section_ = std::move(section);
  read_.clear();
}

std::optional<double> CalibrationStore::Of(const std::string& key) {
  if (const auto changed = changed_.find(key); changed != changed_.end()) return changed->second;
  auto [read, fresh] = read_.try_emplace(key);
  if (fresh && !section_.empty())
    read->second = ParseCalibration(IniDocument(section_).Get(kCalibrationSection, key).value_or(""));
  return read->second;
}

void CalibrationStore::Set(const std::string& key, double pixelsPerInch) { changed_[key] = pixelsPerInch; }

void CalibrationStore::Forget(const std::string& key) { changed_[key] = std::nullopt; }

std::string CalibrationStore::WriteTo(std::string text) const {
  if (changed_.empty()) return text;
  std::vector<std::pair<std::string, std::string>> made;
  std::vector<std::string> forgotten;
  for (const auto& [key, ppi] : changed_) {
    if (ppi) made.push_back({key, CalibrationValue(*ppi)});
    else forgotten.push_back(key);
  }
  return IniDocument(std::move(text)).WithSection(kCalibrationSection, made, forgotten);
}

}  // namespace ruler
