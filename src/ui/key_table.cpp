#include "ui/key_table.h"

#include "core/spacing.h"
#include "core/tr.h"
#include "ui/form.h"

namespace ruler {

unsigned KeyModsOf(TShiftState shift) {
  if (shift == 0) return kNoMods;
  if (shift == ssShift) return kShiftMod;
  if (shift == ssCtrl) return kCtrlMod;
  if (shift == (ssCtrl | ssShift)) return kCtrlShiftMods;
  return 0;
}

// In the order of the F1 list; a text a line, so that each is translated as a whole.
const KeyRow kKeyRows[] = {
    {TrNoop("Drag with the left button: move the ruler")},
    {TrNoop("Arrow keys: move the ruler by one pixel")},
    {TrNoop("Shift + arrow keys: shorten (Left, Up) or lengthen (Right, Down) by one pixel")},
    {TrNoop("Mouse wheel: lengthen (towards you) or shorten (away) by ten pixels")},
    {TrNoop("Ctrl + arrow keys: move the mouse pointer by one pixel")},
    {TrNoop("Enter, or a double-click: turn between horizontal and vertical")},
    {TrNoop("Space, or a right click: put the scale on the other long edge")},
    {TrNoop("Middle click: translucent on or off")},
    {TrNoop("Esc, or a click on the red mark: close (the settings are saved)")},
    {""},
    {TrNoop("Ctrl + C: copy the colour under the pointer as #RRGGBB (a note, or the loupe, says what was "
            "copied)"), vk::C, kCtrlMod, [](TFMain& f) { f.CopyColour(); }},
    {TrNoop("L: the loupe on or off (the screen round the pointer, magnified)"), vk::L, kNoMods, [](TFMain& f) { f.ToggleLoupe(); }},
    // + and - with or without Shift: on many keyboards one of them needs it.
    {TrNoop("+ and -: the loupe's zoom, from 2x to 32x"), vk::OemPlus, kNoMods | kShiftMod, [](TFMain& f) { f.ZoomLoupe(true); }},
    {nullptr, vk::Add, kNoMods | kShiftMod, [](TFMain& f) { f.ZoomLoupe(true); }},
    {nullptr, vk::OemMinus, kNoMods | kShiftMod, [](TFMain& f) { f.ZoomLoupe(false); }},
    {nullptr, vk::Subtract, kNoMods | kShiftMod, [](TFMain& f) { f.ZoomLoupe(false); }},
    {TrNoop("M: an anchor at the pointer; the loupe shows from it \u0394X and \u0394Y (the differences), the "
            "size of the box between with both end pixels counted (200 x 100 PX), and the distance"), vk::M, kNoMods, [](TFMain& f) { f.SetAnchor(); }},
    {TrNoop("Shift + M: no anchor"), vk::M, kShiftMod, [](TFMain& f) { f.RemoveAnchor(); }},
    {TrNoop("U, Shift + U: the unit of the length, the scale and the loupe's distances: pixels, logical "
            "pixels (LPX, the desktop's scaled pixels), millimetres (MM), centimetres (CM), inches (IN); a ? "
            "after it: the monitor's size is not known and an inch is taken as 96 logical pixels"), vk::U, kNoMods, [](TFMain& f) { f.StepUnit(true); }},
    {nullptr, vk::U, kShiftMod, [](TFMain& f) { f.StepUnit(false); }},
    {TrNoop("Ctrl + U, in MM, CM or IN: calibrate this monitor. Lay a real ruler along the screen, make this "
            "one exactly 100 mm (10 cm, 4 in) long on it with Shift + arrow keys, and press Ctrl + U (when that "
            "changes the unit by more than 10 %, a note says how and Ctrl + U again takes it)"), vk::U, kCtrlMod, [](TFMain& f) { f.Calibrate(); }},
    {TrNoop("Ctrl + Shift + U: forget this monitor's calibration"), vk::U, kCtrlShiftMods, [](TFMain& f) { f.ForgetCalibration(); }},
    {TrNoop("E: spacing: the gaps round the pointer to the nearest edges along its row and column (where the "
            "colour leaves the pointer's own by more than the tolerance), shown as two lines and a label "
            "such as 132 x 48 (both end pixels counted); Ctrl + C copies it; E or Esc ends it"), vk::E, kNoMods, [](TFMain& f) { f.ToggleSpacing(); }},
    {TrNoop("[ and ]: the spacing's tolerance down or up (30 to start, the sum of the channels' "
            "differences); Shift + E: each channel within it instead"), vk::OemOpen, kNoMods, [](TFMain& f) { f.ChangeTolerance(-kToleranceStep); }},
    {nullptr, vk::OemClose, kNoMods, [](TFMain& f) { f.ChangeTolerance(kToleranceStep); }},
    {nullptr, vk::E, kShiftMod, [](TFMain& f) { f.TogglePerChannel(); }},
    {TrNoop("F: freeze the screen as it is and measure on the picture (the face's frame turns blue): what "
            "would change under the pointer (a menu, a hover colour, a tooltip) stays, and the readouts, the "
            "loupe, the spacing and Ctrl + C read the picture, never the ruler; F or Esc ends it"), vk::F, kNoMods, [](TFMain& f) { f.ToggleFreeze(); }},
    {TrNoop("K: the format Ctrl + C copies and the loupe shows: #123456, rgb(18, 52, 86), hsl(210, 65%, 20%), "
            "oklch(31.9% 0.072 251.2), 0x563412 (as the settings file's bgcolor)"), vk::K, kNoMods, [](TFMain& f) { f.StepColorFormat(); }},
    {TrNoop("Ctrl + Shift + C: copy the last eight colours copied (the loupe shows them), one a line"), vk::C, kCtrlShiftMods, [](TFMain& f) { f.CopyHistory(); }},
    {TrNoop("G, Shift + G: a guide across the monitor at the pointer's row, or its column, with its position; "
            "between two neighbouring parallel guides their distance (both ends counted)"), vk::G, kNoMods, [](TFMain& f) { f.AddGuide(true); }},
    {nullptr, vk::G, kShiftMod, [](TFMain& f) { f.AddGuide(false); }},
    {TrNoop("Ctrl + G: take away the guide at the pointer (within 4 pixels); Ctrl + Shift + G: all guides"), vk::G, kCtrlMod, [](TFMain& f) { f.RemoveGuide(); }},
    {nullptr, vk::G, kCtrlShiftMods, [](TFMain& f) { f.RemoveGuides(); }},
    {TrNoop("P: pin what is measured now on the screen: the spacing's lines and label, the box from the anchor "
            "to the pointer with its size, or a cross with the position (up to 16); Ctrl + C over a pin's "
            "label copies it"), vk::P, kNoMods, [](TFMain& f) { f.Pin(); }},
    {TrNoop("Shift + P: take away the last pin; Ctrl + Shift + P: all pins"), vk::P, kShiftMod, [](TFMain& f) { f.Unpin(); }},
    {nullptr, vk::P, kCtrlShiftMods, [](TFMain& f) { f.UnpinAll(); }},
    {TrNoop("F1: this list"), vk::F1, kNoMods, [](TFMain& f) { f.ShowHelp(); }},
};
const int kKeyRowCount = static_cast<int>(sizeof kKeyRows / sizeof kKeyRows[0]);

const KeyRow* FindKey(std::uint16_t key, TShiftState shift) {
  const unsigned mods = KeyModsOf(shift);
  if (!mods) return nullptr;
  for (const KeyRow& row : kKeyRows)
    if (row.action && row.key == key && (row.mods & mods)) return &row;
  return nullptr;
}

}  // namespace ruler
