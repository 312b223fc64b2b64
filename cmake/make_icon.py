#!/usr/bin/env python3
"""Writes the program's icon from the picture drawn in src/face/glyphs.cpp,
so the icon has one source: as a .ico file (32x32, 16 colours) for Windows, or
as a PNG of any size for the desktop's icon theme.

    make_icon.py GLYPHS_CPP OUT_ICO
    make_icon.py GLYPHS_CPP OUT_PNG SIZE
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


def png(rows, size, out):
    """The picture at `size` pixels: each pixel covers the part of the 32x32 picture under it, its
    colour the average of what it covers, so small sizes blend and large ones stay sharp."""
    scale = 32 / size
    data = b""
    for y in range(size):
        data += b"\0"  # no filter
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
            data += bytes(rgb + [round(alpha)])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


def main(src, out, size=None):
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
    image = header + palette + xor + mask
    icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 22) + image
    with open(out, "wb") as f:
        f.write(icon)


if __name__ == "__main__":
    main(*sys.argv[1:])
