// The calibrations of the settings file's [CALIBRATION] section: a monitor's
// pixels per inch by its key (CalibrationKey), read as the file held them,
// made or forgotten this run, and written back with only those changes, so
// that another ruler's (or another monitor's) stay as they were.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ruler {

class CalibrationStore {
 public:
  // The section as the file holds it ("" for none). What was made or
  // forgotten this run stays in force over it.
  void Read(std::string section);
  // The calibration in force for a monitor: made or forgotten this run, or
  // as the file holds it (a value it cannot read: none).
  std::optional<double> Of(const std::string& key);
  void Set(const std::string& key, double pixelsPerInch);
  void Forget(const std::string& key);
  // The settings file's text with the section holding what was made this
  // run (first, in the order of their keys) and without what was forgotten;
  // the text as it is when nothing changed.
  std::string WriteTo(std::string text) const;

 private:
  std::string section_;
  // What was read of the section, by key, once each.
  std::map<std::string, std::optional<double>> read_;
  // What changed this run: a value, or nothing (forgotten).
  std::map<std::string, std::optional<double>> changed_;
};

}  // namespace ruler
