// The loupe and the note: the two picture windows the form keeps beside the
// pointer and beside the ruler. The loupe shows the screen round the pointer
// enlarged, with its panel of readouts; the note, while the loupe is closed,
// says for a moment what Ctrl+C or Ctrl+U did. Both say the same message
// (`Say`), whichever is there to show it.
//
// The form decides what they show (the loupe's zoom and anchor, the panel's
// colour, the monitor's scale and how it counts); this keeps their pictures,
// where their windows stand and the screen last read for the loupe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/color_format.h"
#include "core/loupe.h"
#include "core/screen_patch.h"
#include "core/units.h"
#include "face/bitmap.h"
#include "ui/platform.h"

namespace ruler {

constexpr int kNoteGap = 4;  // between the ruler and the note, at scale 1

class LoupeView {
 public:
  // Reads the screen through `screen`; shows its windows through `platform`.
  LoupeView(Platform& platform, ScreenSource& screen);

  // --- The loupe
  // Reads the screen round P for a loupe at `zoom`, drawn at `scale` on
  // `monitor`, counting as `measure` says. A loupe still standing over those
  // pixels (the pointer moved fast) is moved away first, so that it never
  // reads itself.
  void Read(TPoint P, int zoom, int scale, const TRect& monitor, const TMeasure& measure);
  // The colour of the point P as last read; kInvalidColor where nothing was.
  TColor ColourAt(TPoint P) const;
  TPoint Cursor() const { return cursor_; }  // where the pointer was at the last read
  std::int64_t ReadAt() const { return readAt_; }
  // Draws the loupe from the last read and puts it beside the pointer.
  // `spacing`: the spacing mode's line for the panel, when it is on; the
  // colour in `format`, and the colours copied as swatches.
  void Present(const TLoupe& loupe, TColor panel, const std::string& spacing,
               TColorFormat format = TColorFormat::Hex, const std::vector<std::uint32_t>& history = {});
  void Close();
  // Where the loupe's window stands, while it does.
  const std::optional<TRect>& Shown() const { return shown_; }
  const TBitmap& Bitmap() const { return *loupeBitmap_; }

  // --- What the loupe or the note says, until `until` (ms)
  void Say(std::string text, std::int64_t until);
  std::int64_t SayingUntil() const { return statusUntil_; }

  // --- The note beside `ruler`, on `monitor`, at `scale`, in the panel's colour
  void ShowNote(const TRect& ruler, const TRect& monitor, int scale, TColor panel);
  // True when a note was there to hide.
  bool HideNote();
  bool NoteShown() const { return noteShown_; }

 private:
  void PlaceBeside(TPoint P, int zoom);

  Platform& platform_;
  ScreenSource& screen_;
  std::unique_ptr<TBitmap> loupeBitmap_;
  std::unique_ptr<TBitmap> noteBitmap_;
  ScreenPatch patch_;
  TPoint cursor_;
  int scale_ = 1;
  TRect monitor_;
  TMeasure measure_;
  std::optional<TRect> shown_;
  std::int64_t readAt_ = 0;
  std::string status_;
  std::int64_t statusUntil_ = 0;
  bool noteShown_ = false;
};

}  // namespace ruler
