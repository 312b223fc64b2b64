#!/usr/bin/env python3
"""Writes the program's icon: up to 32 pixels from the picture drawn in
src/face/glyphs.cpp (the window's own icon), from 48 pixels up drawn here for
each size, in the face's colour, so that menus and installers show a crisp
ruler. As a .ico file for Windows (the 32x32 16-colour picture, and 48 and 256
pixels as PNG), or as a PNG of any size for the desktop's icon theme.

    make_icon.py GLYPHS_CPP OUT_ICO
    make_icon.py GLYPHS_CPP OUT_PNG SIZE
    make_icon.py GLYPHS_CPP OUT_BMP side    (the installer's 164x314 welcome and finish picture)
"""
import re
import struct
import sys
import zlib

RGBA = {".": (0, 0, 0, 0), "#": (0, 0, 0, 255), "g": (128, 128, 128, 255), "Y": (255, 255, 0, 255)}

PALETTE = {".": 0, "#": 0, "g": 1, "Y": 2}  # '.' is transparent through the mask
COLOURS = [(0, 0, 0), (128, 128, 128), (255, 255, 0)] + [(0, 0, 0)] * 13


def picture(src):
    text = open(src, encoding="utf-8").read()
    block = re.search(r"AppIcon\[kIconSize\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    rows = re.findall(r'"([.#gY]{32})"', block)
    if len(rows) != 32:
        sys.exit(f"make_icon: expected 32 rows of 32 pixels, found {len(rows)}")
    return rows


FACE = (235, 200, 60)  # the face's colour
EDGE = (64, 64, 64)
INK = (0, 0, 0)
MARK = (224, 32, 32)  # the close mark's red


def drawn(size):
    """A ruler drawn for `size` pixels (48 and up): a bar in the face's colour with a dark edge, a
    scale of ticks along its lower edge (every fifth longer, every tenth longer still) and the
    red close mark. Rows of (r, g, b, a); each shape lies on whole pixels, the mark is smoothed."""
    clear = (0, 0, 0, 0)
    px = [[clear] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, rgb):
        for y in range(max(0, y0), min(size, y1)):
            for x in range(max(0, x0), min(size, x1)):
                px[y][x] = rgb + (255,)
    margin = max(1, size // 24)
    edge = max(1, size // 48)
    top, bottom = round(size * 0.27), round(size * 0.73)
    fill(margin, top, size - margin, bottom, EDGE)
    fill(margin + edge, top + edge, size - margin - edge, bottom - edge, FACE)
    inner = bottom - top - 2 * edge
    tick = max(1, size // 64)
    pitch = max(tick + 1, size // 24)
    x, k = margin + edge + pitch, 1
    while x + tick <= size - margin - edge - pitch // 2:
        length = inner * (0.55 if k % 10 == 0 else 0.4 if k % 5 == 0 else 0.22)
        fill(x, bottom - edge - round(length), x + tick, bottom - edge, INK)
        x += pitch
        k += 1
    # The close mark, top right: a disc sampled 4x4 per pixel.
    r = size * 0.06
    cx, cy = size - margin - edge - r * 1.8, top + edge + r * 1.5
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            inside = sum((x + (i + 0.5) / 4 - cx) ** 2 + (y + (j + 0.5) / 4 - cy) ** 2 <= r * r
                         for i in range(4) for j in range(4)) / 16
            if inside:
                below = px[y][x][:3]
                px[y][x] = tuple(round(m * inside + b * (1 - inside)) for m, b in zip(MARK, below)) + (255,)
    return px


def png_bytes(size, pixel):
    """A PNG of `size` x `size` pixels, pixel(x, y) -> (r, g, b, a)."""
    data = b""
    for y in range(size):
        data += b"\0"  # no filter
        for x in range(size):
            data += bytes(pixel(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


def png(rows, size, out):
    with open(out, "wb") as f:
        f.write(icon_png(rows, size))


def icon_png(rows, size):
    if size >= 48:
        px = drawn(size)
        return png_bytes(size, lambda x, y: px[y][x])
    scaled = scaled_rows(rows, size)
    return png_bytes(size, lambda x, y: scaled[y][x])


def scaled_rows(rows, size):
    """The 32x32 picture at `size` pixels: each pixel covers the part of the picture under it, its
    colour the average of what it covers, so small sizes blend."""
    scale = 32 / size
    out = []
    for y in range(size):
        line = []
        out.append(line)
        for x in range(size):
            x0, x1, y0, y1 = x * scale, (x + 1) * scale, y * scale, (y + 1) * scale
            acc = [0.0] * 4
            area = 0.0
            for sy in range(int(y0), min(32, int(y1 + 0.999))):
                hy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(32, int(x1 + 0.999))):
                    w = hy * (min(x1, sx + 1) - max(x0, sx))
                    if w <= 0:
                        continue
                    r, g, b, a = RGBA[rows[sy][sx]]
                    acc[0] += r * a * w
                    acc[1] += g * a * w
                    acc[2] += b * a * w
                    acc[3] += a * w
                    area += w
            alpha = acc[3] / area
            rgb = [round(c / acc[3]) if acc[3] else 0 for c in acc[:3]]
            line.append(tuple(rgb + [round(alpha)]))
    return out


def side(out):
    """The installer's tall picture: a vertical ruler in the face's colour on white, its scale on
    its right edge, the close mark at its top; a 24-bit BMP, rows bottom-up."""
    w, h = 164, 314
    px = [[(255, 255, 255)] * w for _ in range(h)]

    def fill(x0, y0, x1, y1, rgb):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = rgb
    left, right, top, bottom = 36, 112, 12, h - 12
    fill(left, top, right, bottom, EDGE)
    fill(left + 2, top + 2, right - 2, bottom - 2, FACE)
    for k, y in enumerate(range(top + 40, bottom - 6, 6)):
        length = 30 if k % 10 == 0 else 20 if k % 5 == 0 else 10
        fill(right - 2 - length, y, right - 2, y + 1, INK)
    cx, cy, r = left + 18, top + 18, 8
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = MARK
    stride = (w * 3 + 3) // 4 * 4
    body = b"".join(b"".join(bytes((b, g, r)) for r, g, b in row).ljust(stride, b"\0") for row in reversed(px))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(out, "wb") as f:
        f.write(header + info + body)


def main(src, out, size=None):
    if size == "side":
        side(out)
        return
    rows = picture(src)
    if size:
        png(rows, int(size), out)
        return
    xor = b""
    mask = b""
    for row in reversed(rows):  # bitmaps are stored bottom-up
        nibbles = [PALETTE[c] for c in row]
        xor += bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, 32, 2))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c == "." else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in COLOURS)
    images = [(32, 16, 4, header + palette + xor + mask)] + [(n, 0, 32, icon_png(rows, n)) for n in (48, 256)]
    offset = 6 + 16 * len(images)
    icon = struct.pack("<HHH", 0, 1, len(images))
    for n, colours, bits, image in images:
        icon += struct.pack("<BBBBHHII", n % 256, n % 256, colours, 0, 1, bits, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(icon + b"".join(image for _, _, _, image in images))


if __name__ == "__main__":
    main(*sys.argv[1:])
