"""The ruler's face as the end-to-end tests expect it, drawn here and sharing no code with the program: the
classic face (the one at scale 1 in pixels) by its layout for any length, enlarged by whole pixels for a scale, with
the scale's marks worked out by the test for the unit shown. The close mark's disc is not drawn: where it
lies only its colours and its reach are checked (its exact pixels are the program's to choose)."""

GREY, BLACK, RED, MAROON = (0x80, 0x80, 0x80), (0, 0, 0), (0xFF, 0, 0), (0x80, 0, 0)
BLUE = (0, 0, 0xFF)  # the frame of a face over a frozen screen, two pixels thick (at scale 1)

# The face's font, 5 x 6, then what the units add.
GLYPHS = {
    "0": (".##..", "#..#.", "#..#.", "#..#.", "#..#.", ".##.."),
    "1": ("..#..", ".##..", "..#..", "..#..", "..#..", ".###."),
    "2": (".##..", "#..#.", "...#.", "..#..", ".#...", "####."),
    "3": ("###..", "...#.", ".##..", "...#.", "...#.", "###.."),
    "4": ("#....", "#.#..", "#.#..", "####.", "..#..", "..#.."),
    "5": ("####.", "#....", "###..", "...#.", "...#.", "###.."),
    "6": (".###.", "#....", "###..", "#..#.", "#..#.", ".##.."),
    "7": ("####.", "...#.", "..#..", "..#..", ".#...", ".#..."),
    "8": (".##..", "#..#.", ".##..", "#..#.", "#..#.", ".##.."),
    "9": (".##..", "#..#.", "#..#.", ".###.", "...#.", "###.."),
    "A": (".##..", "#..#.", "#..#.", "####.", "#..#.", "#..#."),
    "B": ("###..", "#..#.", "###..", "#..#.", "#..#.", "###.."),
    "C": (".##..", "#..#.", "#....", "#....", "#..#.", ".##.."),
    "D": ("###..", "#..#.", "#..#.", "#..#.", "#..#.", "###.."),
    "E": ("####.", "#....", "###..", "#....", "#....", "####."),
    "F": ("####.", "#....", "###..", "#....", "#....", "#...."),
    "x": (".....", "#..#.", ".##..", ".##..", "#..#.", "....."),  # the separator
    "L": ("#....", "#....", "#....", "#....", "#....", "####."),
    "P": ("###..", "#..#.", "#..#.", "###..", "#....", "#...."),
    "X": ("#..#.", "#..#.", ".##..", ".##..", "#..#.", "#..#."),
    "M": ("#...#.", "##.##.", "#.#.#.", "#...#.", "#...#.", "#...#."),
    "I": ("###.", ".#..", ".#..", ".#..", ".#..", "###."),
    "N": ("#..#.", "##.#.", "##.#.", "#.##.", "#.##.", "#..#."),
    "?": (".##..", "#..#.", "..#..", ".#...", ".....", ".#..."),
    ".": ("..", "..", "..", "..", "..", "#."),
}


def width(text):
    return sum(len(GLYPHS[c][0]) for c in text)


def classic_marks(length, labels=1):
    """The classic scale on a ruler `length` long: a tick ending on every even pixel edge, 9 long at each
    tenth, 14 at each twentieth; a number every 20, multiplied by `labels`."""
    ticks = [(e, 14 if e % 20 == 0 else 9 if e % 10 == 0 else 5) for e in range(2, length + 2, 2)]
    numbers = [(n, str(n * labels)) for n in range(0, length + 1, 20)]
    return ticks, numbers


def millimetre_marks(length, per_mm, label_every=10):
    """A millimetre scale: a tick on the edge nearest each millimetre, 9 long at fives, 14 at tens, a number
    every ten."""
    ticks, k = [], 1
    while round(k * per_mm) - 1 < length:
        ticks.append((round(k * per_mm), 14 if k % 10 == 0 else 9 if k % 5 == 0 else 5))
        k += 1
    numbers, k = [], 0
    while round(k * per_mm) <= length:
        numbers.append((round(k * per_mm), str(k)))
        k += label_every
    return ticks, numbers


class Face:
    """A face of w x h pixels; `fixed` says which pixels must match."""

    def __init__(self, w, h, bg, frozen=False):
        self.w, self.h = w, h
        self.px = [[GREY if x in (0, w - 1) or y in (0, h - 1) else bg for x in range(w)] for y in range(h)]
        if frozen:  # the screen frozen: the frame blue and two pixels thick, under all the rest
            self.px = [[BLUE if min(x, y, w - 1 - x, h - 1 - y) < 2 else p for x, p in enumerate(row)]
                       for y, row in enumerate(self.px)]
        self.close = None  # (x1, y1, x2, y2) inclusive

    def put(self, x, y, rgb):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = rgb

    def text(self, x, y, s):
        for c in s:
            rows = GLYPHS[c]
            for gy, row in enumerate(rows):
                for gx, bit in enumerate(row):
                    if bit == "#":
                        self.put(x + gx, y + gy, BLACK)
            x += len(rows[0])
        return x

    def tick(self, horizon, orient, at, length):
        for d in range(length):
            x = at if horizon else (self.w - 1 - d if orient else d)
            y = (self.h - 1 - d if orient else d) if horizon else at
            self.put(x, y, BLACK)

    def enlarged(self, s):
        big = Face(self.w * s, self.h * s, (0, 0, 0))
        big.px = [[self.px[y // s][x // s] for x in range(self.w * s)] for y in range(self.h * s)]
        x1, y1, x2, y2 = self.close
        big.close = (x1 * s, y1 * s, x2 * s + s - 1, y2 * s + s - 1)
        return big

    def text_at_scale(self, x, y, s, scale):
        """Text drawn with every pixel a scale x scale square (after enlarging)."""
        for c in s:
            rows = GLYPHS[c]
            for gy, row in enumerate(rows):
                for gx, bit in enumerate(row):
                    if bit == "#":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.put(x + gx * scale + dx, y + gy * scale + dy, BLACK)
            x += len(rows[0]) * scale

    def differences(self, image, limit=5):
        """Where `image` (w, h, at(x, y)) differs: outside the close mark's box pixel for pixel; inside it the
        expected pixel or the disc's red and maroon, the disc reaching every side of its box."""
        if (image.w, image.h) != (self.w, self.h):
            return [("size", (image.w, image.h), (self.w, self.h))]
        out = []
        x1, y1, x2, y2 = self.close
        reds, sides = 0, set()
        for y in range(self.h):
            for x in range(self.w):
                got, want = image.at(x, y), self.px[y][x]
                if x1 <= x <= x2 and y1 <= y <= y2 and want != BLACK:
                    if got in (RED, MAROON):
                        reds += got == RED
                        sides |= {s for s, hit in (("left", x == x1), ("right", x == x2), ("top", y == y1),
                                                   ("bottom", y == y2)) if hit}
                        continue
                if got != want:
                    out.append((x, y, got, want))
                    if len(out) >= limit:
                        return out
        scale = (x2 - x1 + 1) // 11
        if reds < 40 * scale * scale or len(sides) < 4:
            out.append(("close mark", reds, sorted(sides)))
        return out


def compose(length, horizon, orient, length_text, cursor, sampled, marks, bg, frozen=False):
    """The classic face at scale 1, by its layout, the length readout saying `length_text`, the scale
    carrying `marks` = (ticks, numbers) as (edge, length) and (edge, text); `frozen`: over a frozen screen."""
    w, h = (length, 80) if horizon else (80, length)
    f = Face(w, h, bg, frozen)
    cx = w - 10 if (not orient or horizon) else 10
    cy = 10 if (orient and horizon) else h - 10
    f.close = (cx - 6, cy - 6, cx + 4, cy + 4)
    X, Y = str(cursor[0]), str(cursor[1])
    if horizon:
        co_y = 4 if orient else h - 10
        co_x = f.text(4, co_y, length_text) + 20
        sw_x, sw_y = co_x, co_y + 24 if orient else co_y - 24
    elif orient:
        f.text(4, 4, length_text)
        co_x, co_y, sw_x, sw_y = 4, 28, 4, 52
    else:
        f.text(w - width(length_text) - 4, 4, length_text)
        co_x, co_y, sw_x, sw_y = w - 5 * (len(X) + len(Y) + 1) - 4, 28, w - 44, 52
    for y in range(sw_y - 1, sw_y + 7):
        for x in range(sw_x - 1, sw_x + 7):
            edge = x in (sw_x - 1, sw_x + 6) or y in (sw_y - 1, sw_y + 6)
            f.put(x, y, BLACK if edge else sampled)
    f.text(sw_x + 10, sw_y, "%02X%02X%02X" % sampled)
    f.text(co_x, co_y, X + "x" + Y)
    if marks:
        add_marks(f, horizon, orient, marks, 1)
    return f


def add_marks(f, horizon, orient, marks, scale):
    """The scale's marks on a face at `scale`: each tick `scale` wide, ending on its edge, its length times the
    scale; each number centred on its edge (along a vertical ruler, beside the ticks)."""
    ticks, numbers = marks
    s = scale
    for edge, label in numbers:
        if horizon:
            f.text_at_scale(edge - s * (5 * len(label) // 2), f.h - 22 * s if orient else 16 * s, label, s)
        else:
            f.text_at_scale(f.w - 16 * s - 5 * s * len(label) if orient else 16 * s, edge - 3 * s, label, s)
    for edge, n in ticks:
        for across in range(n * s):
            for along in range(edge - s, edge):
                if horizon:
                    f.put(along, f.h - 1 - across if orient else across, BLACK)
                else:
                    f.put(f.w - 1 - across if orient else across, along, BLACK)


def scaled(face_at_1, scale, horizon, orient, length_text, suffix, marks=None):
    """The face at scale 1 enlarged, with the unit's suffix where the program writes it: after the length on
    a horizontal ruler, on the line below it on a vertical one; and `marks` (in the big face's pixels) drawn
    at the scale, for a scale that enlarging cannot give."""
    f = face_at_1.enlarged(scale)
    if marks:
        add_marks(f, horizon, orient, marks, scale)
    if horizon:
        at = (scale * (4 + width(length_text)), (4 if orient else 70) * scale)
    elif orient:
        at = (4 * scale, 13 * scale)
    else:
        at = (f.w - scale * width(suffix) - 4 * scale, 13 * scale)
    f.text_at_scale(at[0], at[1], suffix, scale)
    return f
