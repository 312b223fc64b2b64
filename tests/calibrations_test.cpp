// The calibrations store: what it reads of the section, what a change or a
// forget puts in force, and what it writes back of the file.
#include "core/calibrations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ruler {
namespace {

struct Step {
  std::string key;
  std::optional<double> set;  // none: forgotten
};

struct Case {
  const char* name;
  std::string file;  // the whole file; its [CALIBRATION] section is what the store reads
  std::string section;
  std::vector<Step> steps;
  std::vector<std::pair<std::string, std::optional<double>>> inForce;
  std::string written;  // the file as written back
};

const std::string kSection = "[CALIBRATION]\nLEFT=150.000\n; a comment\nright=120.5\nODD=1e9\n";
const std::string kFile = "[RULER]\nLeft=100\n" + kSection + "[OTHER]\nx=1\n";

TEST(CalibrationStore, ReadsChangesForgetsAndWritesBackOnlyWhatChanged) {
  const Case cases[] = {
      {"no section, nothing done: the file as it was", "[RULER]\nLeft=100\n", "", {},
       {{"LEFT", std::nullopt}}, "[RULER]\nLeft=100\n"},
      {"read: names without regard to case; a value no screen has is none", kFile, kSection, {},
       {{"LEFT", 150.0}, {"Left", 150.0}, {"RIGHT", 120.5}, {"ODD", std::nullopt}, {"NONE", std::nullopt}}, kFile},
      {"one made: in its place, the rest and the comment kept", kFile, kSection, {{"LEFT", 163.0684}},
       {{"LEFT", 163.0684}, {"RIGHT", 120.5}},
       "[RULER]\nLeft=100\n[CALIBRATION]\nLEFT=163.068\n; a comment\nright=120.5\nODD=1e9\n[OTHER]\nx=1\n"},
      {"one forgotten: gone, another monitor's kept", kFile, kSection, {{"right", std::nullopt}},
       {{"right", std::nullopt}, {"LEFT", 150.0}},
       "[RULER]\nLeft=100\n[CALIBRATION]\nLEFT=150.000\n; a comment\nODD=1e9\n[OTHER]\nx=1\n"},
      {"made, then forgotten: forgotten", kFile, kSection, {{"LEFT", 99.0}, {"LEFT", std::nullopt}},
       {{"LEFT", std::nullopt}}, "[RULER]\nLeft=100\n[CALIBRATION]\n; a comment\nright=120.5\nODD=1e9\n[OTHER]\nx=1\n"},
      {"forgotten, then made again: made", kFile, kSection, {{"LEFT", std::nullopt}, {"LEFT", 96.0}},
       {{"LEFT", 96.0}},
       "[RULER]\nLeft=100\n[CALIBRATION]\nLEFT=96.000\n; a comment\nright=120.5\nODD=1e9\n[OTHER]\nx=1\n"},
      {"no section: made one only for what was made, in the order of the keys", "[RULER]\nLeft=100\n", "",
       {{"B", 100.0}, {"A", 200.25}, {"C", std::nullopt}}, {{"A", 200.25}, {"B", 100.0}, {"C", std::nullopt}},
       "[RULER]\nLeft=100\n[CALIBRATION]\nA=200.250\nB=100.000\n"},
      {"no section, only forgotten: none made", "[RULER]\nLeft=100\n", "", {{"LEFT", std::nullopt}}, {},
       "[RULER]\nLeft=100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationStore store;
    store.Read(c.section);
    for (const Step& s : c.steps) {
      if (s.set) store.Set(s.key, *s.set);
      else store.Forget(s.key);
    }
    for (const auto& [key, want] : c.inForce) EXPECT_EQ(store.Of(key), want) << key;
    EXPECT_EQ(store.WriteTo(c.file), c.written);
  }
}

// The section read again (the settings read once more) keeps what this run
// made or forgot in force, and reads the rest anew.
TEST(CalibrationStore, ASecondReadKeepsWhatThisRunChanged) {
  CalibrationStore store;
  store.Read("[CALIBRATION]\nA=150\nB=120\n");
  EXPECT_EQ(store.Of("B"), 120.0);
  store.Set("A", 99.0);
  store.Read("[CALIBRATION]\nA=150\nB=130\n");
  EXPECT_EQ(store.Of("A"), 99.0);
  EXPECT_EQ(store.Of("B"), 130.0);
}

}  // namespace
}  // namespace ruler
