#!/usr/bin/env python3
"""Draws the program's icon: a console screen, black in a grey bezel, with a silver prompt.

usage: make_icon.py OUT_DIR
Writes OUT_DIR/karvelconsole-SIZE.png for each size of the Linux icon theme and
OUT_DIR/karvelconsole.ico with the sizes the Windows shell asks for. Standard library only, so
the build needs nothing beyond Python 3.
"""

import math
import os
import struct
import sys
import zlib

PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
ICO_SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4  # per axis and pixel: smooth edges without a drawing library

BEZEL = (0x80, 0x80, 0x80)
BEZEL_EDGE = (0x50, 0x50, 0x50)
SCREEN = (0x00, 0x00, 0x00)
SILVER = (0xC0, 0xC0, 0xC0)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def colour_at(x, y, size):
    """The colour at (x, y) in units of the icon's width, or None where it is transparent."""
    # At the small sizes each part is at least a pixel wide, or it would blur away.
    pixel = 1.0 / size
    edge = max(0.02, pixel)
    bezel = max(0.06, 1.5 * pixel)
    stroke = max(0.075, 1.5 * pixel)
    left, top, right, bottom = 0.02, 0.10, 0.98, 0.90
    if not inside_rounded(x, y, left, top, right, bottom, 0.10):
        return None
    if not inside_rounded(x, y, left + edge, top + edge, right - edge, bottom - edge, 0.09):
        return BEZEL_EDGE
    inner = edge + bezel
    if not inside_rounded(x, y, left + inner, top + inner, right - inner, bottom - inner, 0.05):
        return BEZEL
    # The prompt: a chevron, and the cursor as an underscore beside it.
    half = stroke / 2
    if (segment_distance(x, y, 0.20, 0.30, 0.38, 0.45) <= half or
            segment_distance(x, y, 0.38, 0.45, 0.20, 0.60) <= half):
        return SILVER
    if 0.46 <= x <= 0.72 and 0.60 - stroke <= y <= 0.60:
        return SILVER
    return SCREEN


def render(size):
    """Rows of RGBA bytes, top row first, each pixel the mean of its samples."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                  (py + (sy + 0.5) / SAMPLES) / size, size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a == 0:
                row += b"\0\0\0\0"
            else:
                # Colour averaged over the covered samples only: no dark fringe at the edge.
                row += bytes((r // a, g // a, b // a, 255 * a // (SAMPLES * SAMPLES)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    """An icon image as Windows keeps it: a 32-bit bottom-up bitmap and its 1-bit mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: (size, data) pairs; the 256-pixel one as PNG, as the shell expects."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def write(path, data):
    # Only when changed, so that the build does not redo what depends on it.
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    drawn = {size: render(size) for size in sorted(set(PNG_SIZES) | set(ICO_SIZES))}
    for size in PNG_SIZES:
        write(os.path.join(out_dir, "karvelconsole-%d.png" % size), png(size, drawn[size]))
    images = [(size, png(size, drawn[size]) if size >= 256 else dib(size, drawn[size]))
              for size in ICO_SIZES]
    write(os.path.join(out_dir, "karvelconsole.ico"), ico(images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
