// The colour formats and the history on the form: K, Ctrl+C in each format,
// Ctrl+Shift+C, what the loupe shows of them and what the settings file keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/bitmap.h"
#include "support/fake_platform.h"
#include "support/shown_form.h"
#include "support/loupe_text.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;

struct Shown : testing::ShownForm {
  explicit Shown(std::string file) : ShownForm(std::move(file)) {}
  void Copy() { form.FormKeyDown(vk::C, ssCtrl); }
};

const std::string kPlaced = "[RULER]\nLeft=100\nTop=200\n";

TEST(FormColours, KStepsTheFormatCtrlCCopiesInAndTheFileKeepsIt) {
  Shown r(kPlaced);
  r.platform.pixel = [](TPoint) { return Rgb(0x12, 0x34, 0x56); };
  // OKLCH worked out in Python from the published matrices: 31.917, 0.07245, 251.17.
  const std::vector<std::string> expected = {"#123456", "rgb(18, 52, 86)", "hsl(210, 65%, 20%)",
                                             "oklch(31.9% 0.072 251.2)", "0x563412", "#123456"};
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i) r.form.FormKeyDown(vk::K, 0);
    r.Copy();
    ASSERT_EQ(r.platform.copied.size(), i + 1);
    EXPECT_EQ(r.platform.copied.back(), expected[i]);
  }
  // K with a modifier does nothing.
  for (TShiftState shift : {ssShift, ssCtrl, ssCtrl | ssShift}) r.form.FormKeyDown(vk::K, shift);
  EXPECT_EQ(r.form.ColorFormat(), TColorFormat::Hex);
  r.form.FormKeyDown(vk::K, 0);
  r.form.FormKeyDown(vk::K, 0);
  r.form.FormKeyDown(vk::K, 0);
  r.form.FormClose();
  EXPECT_NE(r.settings.file->find("colorformat=oklch"), std::string::npos) << *r.settings.file;
  Shown again(*r.settings.file);
  again.Copy();
  EXPECT_EQ(again.platform.copied.back(), "oklch(31.9% 0.072 251.2)");
}

TEST(FormColours, AFileFromBeforeIsWrittenAsItWasUntilTheyAreUsed) {
  Shown r(kPlaced);
  r.form.FormClose();
  EXPECT_EQ(r.settings.file->find("colorformat"), std::string::npos);
  EXPECT_EQ(r.settings.file->find("COLORS"), std::string::npos);
  // A hand-edited format that names none reads as the first.
  Shown odd(kPlaced + "colorformat=cmyk\n");
  odd.Copy();
  EXPECT_EQ(odd.platform.copied.back(), "#123456");
}

TEST(FormColours, TheHistoryIsKeptNewestFirstAndCopiedWhole) {
  Shown r(kPlaced);
  r.form.FormKeyDown(vk::C, ssCtrl | ssShift);
  EXPECT_TRUE(r.platform.copied.empty());  // nothing copied yet: nothing offered
  const TColor colours[] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 0, 0)};
  for (TColor c : colours) {
    r.platform.pixel = [c](TPoint) { return c; };
    r.Copy();
  }
  // An unreadable pixel adds nothing.
  r.platform.pixel = [](TPoint) { return kInvalidColor; };
  r.Copy();
  r.form.FormKeyDown(vk::C, ssCtrl | ssShift);
  EXPECT_EQ(r.platform.copied.back(), "#FF0000\n#0000FF\n#00FF00");
  r.form.FormKeyDown(vk::K, 0);
  r.form.FormKeyDown(vk::C, ssCtrl | ssShift);
  EXPECT_EQ(r.platform.copied.back(), "rgb(255, 0, 0)\nrgb(0, 0, 255)\nrgb(0, 255, 0)");
  r.form.FormClose();
  EXPECT_NE(r.settings.file->find("[COLORS]\nhistory=#FF0000,#0000FF,#00FF00\n"), std::string::npos)
      << *r.settings.file;
  // Read at the next start.
  Shown again(*r.settings.file);
  EXPECT_EQ(again.form.History().Key(), "#FF0000,#0000FF,#00FF00");
}

TEST(FormColours, TheLoupeShowsTheFormatAndTheHistorysSwatches) {
  Shown r(kPlaced);
  r.platform.pixel = [](TPoint) { return Rgb(0x12, 0x34, 0x56); };
  r.form.FormKeyDown(vk::L, 0);
  const int quietHeight = r.platform.loupeHeight;
  r.form.FormKeyDown(vk::K, 0);
  r.form.FormKeyDown(vk::K, 0);
  TBitmap loupe;
  auto grab = [&] {
    loupe.SetSize(r.platform.loupeWidth, r.platform.loupeHeight);
    for (int y = 0; y < loupe.Height(); ++y)
      for (int x = 0; x < loupe.Width(); ++x)
        loupe.Put(x, y, r.platform.loupeFrame[static_cast<size_t>(y) * loupe.Width() + x]);
  };
  grab();
  // The panel starts below the 168-pixel view and its frame; its text 4 in, a line every 10.
  const int top = 170 + 4, left = 5;
  EXPECT_EQ(testing::ReadLoupeText(loupe, left, top + 10, 1, 0x000000, 18), "HSL(210, 65%, 20%)");
  EXPECT_EQ(r.platform.loupeHeight, quietHeight);  // no history yet: no line more
  r.Copy();
  r.platform.pixel = [](TPoint) { return Rgb(0xFF, 0xFF, 0xFF); };
  r.Copy();
  grab();
  EXPECT_EQ(r.platform.loupeHeight, quietHeight + 10);
  // The swatches' line comes after the anchor's three: 12 x 7 framed in black, 15 apart, newest first.
  const int y = top + 5 * 10;
  const std::uint32_t inside[] = {0xFFFFFF, 0x123456};
  for (int i = 0; i < 2; ++i) {
    const int x = left + 15 * i;
    EXPECT_EQ(loupe.PixelAt(x, y), 0x000000u);
    EXPECT_EQ(loupe.PixelAt(x + 11, y + 6), 0x000000u);
    for (int dy = 1; dy < 6; ++dy)
      for (int dx = 1; dx < 11; ++dx) ASSERT_EQ(loupe.PixelAt(x + dx, y + dy), inside[i]) << i << " " << dx << "," << dy;
  }
  EXPECT_NE(loupe.PixelAt(left + 30 + 5, y + 3), 0x000000u);  // no third
}

// A copy in a format too long for one line of the panel (oklch: 31
// characters with "COPIED") is said whole in the note under the ruler, the
// panel keeping its zoom line; in a short format the panel says it.
TEST(FormColours, TheLoupesStatusNeverRunsOffItsPanel) {
  Shown r(kPlaced);
  r.platform.pixel = [](TPoint) { return Rgb(0x12, 0x34, 0x56); };
  r.form.FormKeyDown(vk::L, 0);
  auto panelLine = [&](int i, int cells) {
    TBitmap loupe;
    loupe.SetSize(r.platform.loupeWidth, r.platform.loupeHeight);
    for (int y = 0; y < loupe.Height(); ++y)
      for (int x = 0; x < loupe.Width(); ++x)
        loupe.Put(x, y, r.platform.loupeFrame[static_cast<size_t>(y) * loupe.Width() + x]);
    return testing::ReadLoupeText(loupe, 5, 170 + 4 + 10 * i, 1, 0x000000, cells);
  };
  r.Copy();  // #123456; then the history's line, and the status below it
  EXPECT_EQ(panelLine(6, 26), "COPIED #123456");
  EXPECT_FALSE(r.platform.noteShown);
  for (int k = 0; k < 3; ++k) r.form.FormKeyDown(vk::K, 0);
  r.Copy();
  EXPECT_EQ(r.platform.copied.back(), "oklch(31.9% 0.072 251.2)");
  EXPECT_EQ(panelLine(1, 26), "OKLCH(31.9% 0.072 251.2)");
  EXPECT_EQ(panelLine(6, 26), "ZOOM 8X");
  ASSERT_TRUE(r.platform.noteShown);
  // One line of 31 characters: 6 columns each, 4 of padding and a frame round it.
  EXPECT_EQ(r.platform.noteWidth, 2 + 8 + 6 * 31 - 1);
  EXPECT_EQ(testing::ReadLoupeText(
                [&] {
                  TBitmap note;
                  note.SetSize(r.platform.noteWidth, r.platform.noteHeight);
                  for (int y = 0; y < note.Height(); ++y)
                    for (int x = 0; x < note.Width(); ++x)
                      note.Put(x, y, r.platform.noteFrame[static_cast<size_t>(y) * note.Width() + x]);
                  return note;
                }(),
                5, 5, 1, 0x000000, 31),
            "COPIED OKLCH(31.9% 0.072 251.2)");
}

}  // namespace
}  // namespace ruler
