"""Writes the window's icon as C++ pixels: a PNG that rsvg-convert made from
the launcher's picture, as 32-bit ARGB words, row by row.

icon_pixels.py icon.png window_icon_pixels.h
"""

import sys

from PIL import Image


def main(png, header):
    picture = Image.open(png).convert("RGBA")
    width, height = picture.size
    words = ["0x%02x%02x%02x%02xu" % (a, r, g, b)
             for r, g, b, a in picture.getdata()]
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
