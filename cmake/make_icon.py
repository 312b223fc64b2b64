#!/usr/bin/env python3
"""Writes the program's icon (32x32, 16 colours) as a .ico file from the
picture drawn in src/face/glyphs.cpp, so the icon has one source.

    make_icon.py GLYPHS_CPP OUT_ICO
"""
import re
import struct
import sys

PALETTE = {".": 0, "#": 0, "g": 1, "Y": 2}  # '.' is transparent through the mask
COLOURS = [(0, 0, 0), (128, 128, 128), (255, 255, 0)] + [(0, 0, 0)] * 13


def main(src, out):
    text = open(src, encoding="utf-8").read()
    block = re.search(r"AppIcon\[kIconSize\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    rows = re.findall(r'"([.#gY]{32})"', block)
    if len(rows) != 32:
        sys.exit(f"make_icon: expected 32 rows of 32 pixels, found {len(rows)}")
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
    main(sys.argv[1], sys.argv[2])
