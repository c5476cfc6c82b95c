"""Writes the window's icon as C++ pixels: a PNG that rsvg-convert made from
the launcher's picture, as 32-bit ARGB words, row by row.

icon_pixels.py icon.png window_icon_pixels.h

The PNG is read with Python's own zlib, so that building the game needs no
imaging library: rsvg-convert writes 8-bit RGBA without interlacing, and
anything else is refused.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    """(type, body) of each chunk after the signature."""
    at = len(SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(left, up, up_left):
    guess = left + up - up_left
    near = min((abs(guess - left), 0), (abs(guess - up), 1),
               (abs(guess - up_left), 2))[1]
    return (left, up, up_left)[near]


def unfiltered(rows, stride, size):
    """The rows' bytes with each row's filter undone (PNG's five filters
    over `size`-byte pixels)."""
    out, previous = bytearray(), bytearray(stride)
    for y in range(len(rows) // (stride + 1)):
        kind = rows[y * (stride + 1)]
        row = bytearray(rows[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - size] if i >= size else 0
            up = previous[i]
            up_left = previous[i - size] if i >= size else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                row[i] = (row[i] + paeth(left, up, up_left)) & 255
            elif kind != 0:
                raise ValueError("unknown PNG filter %d" % kind)
        out += row
        previous = row
    return out


def rgba_pixels(png):
    """(width, height, [(r, g, b, a), ...]) of an 8-bit RGBA PNG."""
    with open(png, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise ValueError("%s is not a PNG" % png)
    header, compressed = None, b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("%s is not 8-bit RGBA without interlacing" % png)
    pixels = unfiltered(zlib.decompress(compressed), width * 4, 4)
    return width, height, [tuple(pixels[i:i + 4])
                           for i in range(0, len(pixels), 4)]


def main(png, header):
    width, height, pixels = rgba_pixels(png)
    words = ["0x%02x%02x%02x%02xu" % (a, r, g, b) for r, g, b, a in pixels]
    rows = [", ".join(words[y * width:(y + 1) * width])
            for y in range(height)]
    with open(header, "w") as f:
        f.write("// Made at build time from the launcher's icon; not edited.\n"
                "#pragma once\n\n#include <cstdint>\n\n"
                "constexpr int WINDOW_ICON_SIZE = %d;\n"
                "constexpr std::uint32_t WINDOW_ICON_ARGB[] = {\n%s};\n"
                % (width, "".join("    %s,\n" % row for row in rows)))


if __name__ == "__main__":
    main(*sys.argv[1:])
