// The form's keys from any program: the copy key and the key that brings
// the ruler to the pointer, asked of the back end once the settings are read,
// and what the ruler says when the system will not give one.
#include <algorithm>
#include <string>

#include "core/tr.h"
#include "ui/form.h"

namespace ruler {

namespace {

// As the note's font writes it.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void TFMain::StartGlobalKeys() {
  for (const std::string& problem : globalKeys_.Problems) platform_.LogLine("ruler: " + problem);
  if (!globalKeys_.Problems.empty()) SayAboutGlobalKeys(Tr("COPYKEY/HEREKEY NOT READ"));
  if (!globalKeys_.On && !globalKeysForced_) return;
  std::vector<KeyChord> keys{globalKeys_.Copy};
  if (globalKeys_.Here) keys.push_back(*globalKeys_.Here);
  globalKeyReported_.assign(keys.size() + 1, false);
  platform_.GrabGlobalKeys(keys);
}

void TFMain::GlobalKeyPressed(int which) {
  if (which == 0) CopyColour();
  else if (which == 1 && globalKeys_.Here) ComeToPointer();
}

void TFMain::GlobalKeyRefused(int which, const std::string& why) {
  const size_t slot = which < 0 ? globalKeyReported_.size() - 1 : static_cast<size_t>(which);
  if (slot >= globalKeyReported_.size() || globalKeyReported_[slot]) return;
  globalKeyReported_[slot] = true;
  platform_.LogLine("ruler: " + why);
  if (which < 0) {
    SayAboutGlobalKeys(Tr("NO GLOBAL KEYS HERE"));
    return;
  }
  const KeyChord key = which == 0 ? globalKeys_.Copy : globalKeys_.Here.value_or(KeyChord{});
  SayAboutGlobalKeys(Fill(Tr("%s TAKEN"), {Upper(KeyChordText(key))}));
}

void TFMain::SayAboutGlobalKeys(const std::string& note) {
  // Everything said of them so far, in one note: a second report does not
  // hide the first.
  globalKeysNote_ += (globalKeysNote_.empty() ? "" : "  ") + note;
  if (painted_) Say(globalKeysNote_, kFirstStartNoteMs);
}

void TFMain::ComeToPointer() {
  const TPoint P = platform_.GetCursorPos();
  const TRect m = platform_.MonitorAt(P).Bounds;
  // The corner at the pointer; the window takes the size it has on that
  // monitor, then stays within it where it fits.
  SetLeft(P.X);
  SetTop(P.Y);
  FormPaint();
  const auto within = [](int at, int size, int low, int high) {
    return std::max(low, std::min(at, static_cast<int>(std::max<std::int64_t>(low, std::int64_t{high} - size))));
  };
  const int left = within(P.X, width_, m.Left, m.Right), top = within(P.Y, height_, m.Top, m.Bottom);
  if (left != left_ || top != top_) {
    SetLeft(left);
    SetTop(top);
    FormPaint();
  }
  if (loupeAndNote_.NoteShown()) ShowCopyNote();  // beside the ruler where it now stands
  platform_.TakeKeyboard();
}

std::string TFMain::GlobalKeysHelp() const {
  const std::string copy = KeyChordText(globalKeys_.Copy);
  const std::string here = globalKeys_.Here ? KeyChordText(*globalKeys_.Here) : "";
  std::string keys = Fill(Tr("%s: copy the colour under the pointer"), {copy});
  if (!here.empty()) keys += Fill(Tr("; %s: the ruler to the pointer, with the keyboard"), {here});
  if (globalKeys_.On || globalKeysForced_) return Fill(Tr("Keys from any program (on): %s"), {keys});
  return Fill(Tr("Keys from any program, off until globalkeys=1 in the settings file's [RULER] section (or "
                 "--globalkeys on the command line): %s. copykey= and herekey= there change them (such as "
                 "herekey=Ctrl+Shift+F9)"),
              {keys});
}

}  // namespace ruler
