/*
 * Geometry and text layout for the loupe, the note and the boxes, worked out from arguments alone
 * with no state kept between calls. Zoom and scale give the centre cell, that gives the span of
 * pixels shown, and the span gives the clearance a caller hands to PlaceLoupe. For a box, BoxTries
 * turns the rooms of RoomsForBox into font sizes and text areas, and LayOutText wraps and sets the
 * text for one such area. PlaceBox then looks for a place in the same order as those rooms. Right
 * and bottom edges of rectangles are exclusive throughout.
 */
#include "core/loupe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/units.h"

namespace ruler {

int ClampZoom(int zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

// Relies on kZoomSteps rising. A zoom between steps moves to the next real one: 5 gives 6.
int NextZoom(int zoom) {
  for (int z : kZoomSteps)
    if (z > zoom) return z;
  return kMaxZoom;
}

int PreviousZoom(int zoom) {
  // The last step below the zoom wins, so 5 gives 4; at 2 or less no step qualifies and kMinZoom
  // stands.
  int result = kMinZoom;
  for (int z : kZoomSteps)
    if (z < zoom) result = z;
  return result;
}

TSize LoupeSize(int scale, int lines) {
  // The 3 is the frame's top and bottom and the dividing line. Six lines at scale 1 make a panel
  // of 65, so the window is 170 x 236.
  return {(kLoupeView + 2) * scale, (kLoupeView + LoupePanel(lines) + 3) * scale};
}

namespace {
// Floor division, for negative numerators too.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

int LoupeCentreCell(int zoom, int scale) { return (kLoupeView * scale - zoom) / 2; }

TRect LoupeSpan(int zoom, int scale) {
  const int view = kLoupeView * scale;
  const int c0 = LoupeCentreCell(zoom, scale);
  // At zoom 32 and scale 1 the centre cell starts at 68, and the span is -3 to 4, seven cells with
  // the outer two cut. Division towards zero would give -2 on the left and lose the cut cell
  // there.
  return {FloorDiv(-c0, zoom), FloorDiv(-c0, zoom), FloorDiv(view - 1 - c0, zoom) + 1,
          FloorDiv(view - 1 - c0, zoom) + 1};
}

int LoupeClearance(int zoom, int scale) {
  const TRect span = LoupeSpan(zoom, scale);
  // The larger side counts because the loupe may land on either side of the cursor. Zoom 8 at
  // scale 1 spans -10 to 11, so the clearance is 35.
  return std::max(-span.Left, span.Right) + 24 * scale;
}

TPoint PlaceLoupe(TPoint cursor, TSize loupe, int clearance, const TRect& monitor) {
  // In 64 bits: a point may lie anywhere.
  auto along = [&](std::int64_t c, std::int64_t size, std::int64_t lo, std::int64_t hi) {
    std::int64_t p = c + clearance;                  // after the cursor
    // With the cursor at 1900, a size of 170, a clearance of 35 and the monitor ending at 1920,
    // 1935 does not fit and the loupe goes to 1695.
    if (p + size > hi) p = c - clearance - size;     // before it
    // Here the loupe may come nearer the cursor than the clearance. The outer max makes the
    // monitor's near edge win when the loupe is larger than the monitor.
    if (p < lo) p = std::max(lo, std::min(c + clearance, hi - size));  // no room either side: inside
    return Clamp32(p);
  };
  // Each axis flips on its own, so the loupe may stand left of the cursor and still below it.
  return {along(cursor.X, loupe.Width, monitor.Left, monitor.Right),
          along(cursor.Y, loupe.Height, monitor.Top, monitor.Bottom)};
}

Measure MeasureFrom(TPoint anchor, TPoint cursor) {
  Measure m;
  // 64-bit: points on far monitors may be far apart.
  const std::int64_t dx = static_cast<std::int64_t>(cursor.X) - anchor.X;
  const std::int64_t dy = static_cast<std::int64_t>(cursor.Y) - anchor.Y;
  m.Dx = static_cast<std::int32_t>(dx);
  m.Dy = static_cast<std::int32_t>(dy);
  // Size counts pixels and distance counts steps: from 10 to 14, Dx is 4 and Width is 5.
  m.Width = (dx < 0 ? -dx : dx) + 1;
  m.Height = (dy < 0 ? -dy : dy) + 1;
  m.Distance = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  // When both points are the same there is no direction, and the angle keeps its default of 0.
  if (dx != 0 || dy != 0) {
    // The screen's y grows downwards; on paper it grows upwards.
    m.Angle = std::atan2(static_cast<double>(-dy), static_cast<double>(dx)) * 180.0 / 3.14159265358979323846;
    // Keeps -180 out of the range. Straight left is 180 already, since dy is negated as an integer
    // and its zero stays positive.
    if (m.Angle <= -180.0) m.Angle += 360.0;
  }
  return m;
}

std::string OneDecimal(double v) { return Decimal(v, 1); }

TPoint PlaceNote(const TRect& ruler, TSize note, int gap, const TRect& monitor) {
  // In 64 bits: the ruler may stand anywhere.
  auto inside = [](std::int64_t p, std::int64_t size, std::int64_t lo, std::int64_t hi) {
    return Clamp32(std::max(lo, std::min(p, hi - size)));
  };
  std::int64_t y = static_cast<std::int64_t>(ruler.Bottom) + gap;
  // The flipped place is not final: if it starts above the monitor, the note goes beside the ruler
  // instead.
  if (y + note.Height > monitor.Bottom) y = static_cast<std::int64_t>(ruler.Top) - gap - note.Height;
  if (y >= monitor.Top)  // (kept on the monitor too when the ruler stands off it)
    return {inside(ruler.Left, note.Width, monitor.Left, monitor.Right), inside(y, note.Height, monitor.Top, monitor.Bottom)};
  // A ruler as tall as the monitor: beside it, at its top.
  std::int64_t x = static_cast<std::int64_t>(ruler.Right) + gap;
  if (x + note.Width > monitor.Right) x = static_cast<std::int64_t>(ruler.Left) - gap - note.Width;
  return {inside(x, note.Width, monitor.Left, monitor.Right), inside(ruler.Top, note.Height, monitor.Top, monitor.Bottom)};
}

TPoint PlaceBox(const TRect& ruler, TSize box, int gap, const TRect& monitor) {
  // In 64 bits: the ruler may stand anywhere.
  using I = std::int64_t;
  // Both ends are tested, because a ruler standing off the monitor can put a candidate beyond
  // either edge.
  auto fits = [](I p, I size, I lo, I hi) { return p >= lo && p + size <= hi; };
  auto inside = [](I p, I size, I lo, I hi) { return Clamp32(std::max(lo, std::min(p, hi - size))); };
  const I w = box.Width, h = box.Height;
  const I y = inside(ruler.Top, h, monitor.Top, monitor.Bottom);
  for (I x : {I{ruler.Right} + gap, I{ruler.Left} - gap - w})
    if (fits(x, w, monitor.Left, monitor.Right)) return {Clamp32(x), Clamp32(y)};
  const I x = inside(ruler.Left, w, monitor.Left, monitor.Right);
  for (I yy : {I{ruler.Bottom} + gap, I{ruler.Top} - gap - h})
    if (fits(yy, h, monitor.Top, monitor.Bottom)) return {Clamp32(x), Clamp32(yy)};
  // A box larger than the monitor gets a negative offset here, which `inside` turns into the
  // monitor's left or top edge.
  return {inside(monitor.Left + (I{monitor.Right} - monitor.Left - w) / 2, w, monitor.Left, monitor.Right),
          inside(monitor.Top + (I{monitor.Bottom} - monitor.Top - h) / 2, h, monitor.Top, monitor.Bottom)};
}

}  // namespace ruler

namespace ruler {

std::vector<std::string> WrapText(const std::string& text, const std::function<int(const std::string&)>& width,
                                  int maxWidth) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;  // one character of UTF-8
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, so a character is never cut in two. A stray continuation
    // byte counts as one, and substr shortens a sequence cut off by the end of the text.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    const std::string ch = text.substr(i, len);
    i += len;
    if (ch == "\n") {
      lines.push_back(line);
      line.clear();
      continue;
    }
    // An empty line takes any character, however wide, so the loop always moves on.
    if (!line.empty() && width(line + ch) > maxWidth) {
      if (ch == " ") {  // the line is full: it ends here
        lines.push_back(line);
        line.clear();
        continue;
      }
      const size_t blank = line.rfind(' ');
      // The word begun after the last blank moves down whole. With room for four characters, "ab
      // cd" overflows at the d, "ab" is stored and "c" carries on as "cd". A blank at position 0
      // does not count, as breaking there would store an empty line.
      if (blank != std::string::npos && blank > 0) {
        lines.push_back(line.substr(0, blank));
        line = line.substr(blank + 1);
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
    line += ch;
  }
  // Stored even when empty, so that an empty text yields one empty line, which is how InColumns
  // knows a blank line.
  lines.push_back(line);
  return lines;
}

std::vector<TSize> RoomsForBox(const TRect& ruler, int gap, const TRect& monitor) {
  using I = std::int64_t;
  auto size = [](I w, I h) {
    // A ruler against or past the monitor's edge leaves no room there, which becomes 0.
    return TSize{Clamp32(std::max<I>(w, 0)), Clamp32(std::max<I>(h, 0))};
  };
  const I w = I{monitor.Right} - monitor.Left, h = I{monitor.Bottom} - monitor.Top;
  return {size(I{monitor.Right} - ruler.Right - gap, h), size(I{ruler.Left} - gap - monitor.Left, h),
          size(w, I{monitor.Bottom} - ruler.Bottom - gap), size(w, I{ruler.Top} - gap - monitor.Top), size(w, h)};
}

std::vector<BoxTry> BoxTries(const TRect& ruler, bool beside, int gap, const TRect& monitor, TSize chrome,
                             int minWidth) {
  std::vector<TSize> rooms = RoomsForBox(ruler, gap, monitor);
  // This can go below zero. The rooms beside the ruler are filtered for that further down; the
  // whole monitor is not.
  for (TSize& r : rooms) r = {r.Width - chrome.Width, r.Height - chrome.Height};
  // RoomsForBox puts the whole monitor last, and it must be taken out before the loop over the
  // rooms around the ruler.
  const TSize whole = rooms.back();
  rooms.pop_back();
  std::vector<BoxTry> tries;
  if (beside)
    for (int points = 10; points >= 7; --points)
      for (const TSize& room : rooms)
        if (room.Width >= minWidth && room.Height > 0) tries.push_back({points, room});
  // Added without a test of its size, so the list is never empty.
  for (int points = 10; points >= 6; --points) tries.push_back({points, whole});
  return tries;
}

namespace {

// The wrapped lines of each line of the text set in columns of `height`
// lines at most; empty when they take more than `most` columns. A blank
// line does not start a column.
std::vector<std::vector<std::string>> InColumns(const std::vector<std::vector<std::string>>& paragraphs,
                                                size_t height, size_t most) {
  std::vector<std::vector<std::string>> columns(1);
  for (const auto& p : paragraphs) {
    const bool blank = p.size() == 1 && p[0].empty();
    if (blank && columns.back().empty()) continue;
    // A paragraph that would fit a column but not the rest of this one moves on whole; a taller
    // one starts here and is split below. With height 3, two lines, a blank and two more lines
    // make two columns of two, once the trailing blank is dropped.
    if (columns.back().size() + p.size() > height && p.size() <= height && !columns.back().empty())
      columns.emplace_back();
    // The blank itself may have opened the new column, and is dropped so that the column starts
    // with text.
    if (blank && columns.back().empty()) continue;
    for (const std::string& l : p) {
      if (columns.back().size() == height) columns.emplace_back();
      columns.back().push_back(l);
    }
  }
  for (auto& c : columns)
    while (!c.empty() && c.back().empty()) c.pop_back();
  while (columns.size() > 1 && columns.back().empty()) columns.pop_back();
  if (columns.size() > most) return {};
  return columns;
}

}  // namespace

BoxText LayOutText(const std::string& text, const std::function<int(const std::string&)>& width, int lineHeight,
                   int maxWidth, TSize room, int gap) {
  // The text's own lines, each wrapped on its own.
  std::vector<std::string> own(1);
  for (char c : text) {
    if (c == '\n') own.emplace_back();
    else own.back() += c;
  }
  BoxText best;
  for (int n = 1;; ++n) {
    // A room 600 wide with gap 20 and maxWidth 520 gives 520, 290 and 186 for one to three
    // columns; four would give 135, under the third of 173, and ends the search.
    const int columnWidth = std::min(maxWidth, (room.Width - gap * (n - 1)) / n);
    // One column is tried however narrow the room, so there is a layout to return.
    if (n > 1 && columnWidth < maxWidth / 3) break;
    std::vector<std::vector<std::string>> paragraphs;
    size_t total = 0;
    for (const std::string& l : own) {
      paragraphs.push_back(WrapText(l, width, std::max(columnWidth, 1)));
      total += paragraphs.back().size();
    }
    BoxText t;
    // Starts at an even share rounded up (7 lines in 2 columns: 4) and takes the first height that
    // works. At `total` everything goes in one column, so the search succeeds by then.
    for (size_t height = (total + static_cast<size_t>(n) - 1) / static_cast<size_t>(n); height <= total; ++height) {
      t.Columns = InColumns(paragraphs, height, static_cast<size_t>(n));
      if (!t.Columns.empty()) break;
    }
    for (const auto& c : t.Columns) {
      t.LineCount = std::max(t.LineCount, static_cast<int>(c.size()));
      for (const std::string& l : c) t.ColumnWidth = std::max(t.ColumnWidth, width(l));
    }
    const int count = static_cast<int>(t.Columns.size());
    // Uses the columns really filled and their widest line, so the box can be narrower than the
    // width it was wrapped to.
    t.Size = {count * t.ColumnWidth + (count - 1) * gap, t.LineCount * lineHeight};
    t.Fits = t.Size.Width <= room.Width && t.Size.Height <= room.Height;
    if (t.Fits) return t;
    // Among layouts that do not fit the lowest is kept, and a tie keeps the one with fewer
    // columns.
    if (best.Columns.empty() || t.Size.Height < best.Size.Height) best = t;
    // Ends the loop when maxWidth is so small that its third is 0 and the check above cannot stop
    // at a zero width.
    if (columnWidth <= 0) break;
  }
  return best;
}

}  // namespace ruler
