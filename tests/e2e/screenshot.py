"""Screenshots of the game's window, and finding the spider and the fly in
them at whatever scale the field is drawn; the field's size, colours and
discs, and the spider's step and reach across it."""

import re
import struct
import zlib

WIDTH, HEIGHT = 800, 600
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
FLY_GREEN = (0, 100, 0)
SPIDER_RADIUS, FLY_RADIUS = 25, 10
# The spider's step, and where its centre stops at the field's edges.
STEP = 3
REACH = (25, 24, 775, 576)
# The discs overlap where their centres are closer than this; whether
# touching discs overlap is the game's to say, and the checks do not ask.
APART = SPIDER_RADIUS + FLY_RADIUS


class screenshot:
    """Pixels as RGB bytes, rows top to bottom."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.data = width, height, bytes(rgb)

    @classmethod
    def from_bgrx(cls, width, height, bgrx):
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
        return cls(width, height, rgb)

    @classmethod
    def from_ppm(cls, ppm):
        """A binary PPM with 8-bit channels and no comments, as grim writes
        it."""
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if header is None:
            raise ValueError("not a binary PPM with 8-bit channels")
        width, height = int(header.group(1)), int(header.group(2))
        return cls(width, height, ppm[header.end():][:width * height * 3])

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, left, top, width, height):
        rows = (self.data[((top + y) * self.width + left) * 3:
                          ((top + y) * self.width + left + width) * 3]
                for y in range(height))
        return screenshot(width, height, b"".join(rows))

    def where(self, red, green, blue):
        """Bounding box (left, top, right, bottom) of the pixels whose three
        channels pass the three tests (DARK or LIGHT), or None."""
        count = self.width * self.height
        mask = -1
        for offset, table in ((0, red), (1, green), (2, blue)):
            channel = self.data[offset::3].translate(table)
            mask &= int.from_bytes(channel, "little")
        flags = mask.to_bytes(count, "little")
        left, top, right, bottom = self.width, None, -1, None
        for y in range(self.height):
            row = flags[y * self.width:(y + 1) * self.width]
            first = row.find(1)
            if first < 0:
                continue
            top = y if top is None else top
            bottom = y
            left = min(left, first)
            right = max(right, row.rfind(1))
        if top is None:
            return None
        return left, top, right, bottom

    def save_png(self, path, indexed=False):
        """As RGB, or indexed: with a palette of the picture's own colours,
        at most 256, which keeps a picture of flat colours a few kilobytes."""
        chunks = []
        if indexed:
            palette = {}
            pixels = bytearray(self.width * self.height)
            for i in range(len(pixels)):
                index = palette.setdefault(self.data[3 * i:3 * i + 3],
                                           len(palette))
                if index > 255:
                    raise ValueError("more than 256 colours for a palette")
                pixels[i] = index
            stride, colour_type, level = self.width, 3, 9
            chunks.append((b"PLTE", b"".join(palette)))
        else:
            pixels, stride, colour_type, level = (self.data, self.width * 3,
                                                  2, -1)
        rows = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride]
                        for y in range(self.height))
        chunks.append((b"IDAT", zlib.compress(rows, level)))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body)))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width,
                                                self.height, 8, colour_type,
                                                0, 0, 0)))
            for kind, body in chunks:
                f.write(chunk(kind, body))
            f.write(chunk(b"IEND", b""))


# Channel tests for where(): below 100, or 100 and above.
DARK = bytes(1 if v < 100 else 0 for v in range(256))
LIGHT = bytes(0 if v < 100 else 1 for v in range(256))


def exactly(value):
    """The channel test for where() that takes that value alone."""
    return bytes(1 if v == value else 0 for v in range(256))
# How far inside a disc's edge a pixel's centre lies where it comes out
# dark: the game covers a pixel by r + 0.5 less its centre's distance, and
# black over white shows below 100 where that covers more than 155.5/255.
EDGE = 155.5 / 255 - 0.5


def fit_field(width, height):
    """Where the game puts its 800x600 field in a window of width x height
    physical pixels: (scale, left, top, field width, field height)."""
    scale = min(width / WIDTH, height / HEIGHT)
    field_width = min(width, round(WIDTH * scale))
    field_height = min(height, round(HEIGHT * scale))
    return (scale, (width - field_width) // 2, (height - field_height) // 2,
            field_width, field_height)


def spider_box(shot):
    """The black disc: every channel dark. The fly's green never is."""
    return shot.where(DARK, DARK, DARK)


def fly_box(shot):
    """The fly's core, the pixels its disc covers whole: exactly
    (0, 100, 0). A disc of another green, however dark, is no fly."""
    return shot.where(*(exactly(channel) for channel in FLY_GREEN))


def green_box(shot):
    """Any dark green disc: what was drawn where no fly of the fly's own
    green is found."""
    return shot.where(DARK, LIGHT, DARK)


def solid_box(x, y, radius, scale, width, height):
    """The pixels a disc drawn at (x, y) in the field covers whole, those
    whose centres lie within half a pixel inside its edge; None where none
    is on the shot."""
    return box_within(x * scale, y * scale, radius * scale - 0.5, width,
                      height, closed=True)


def fly_centre(shot, scale=1.0):
    """The fly's centre in field coordinates (whole pixels, where the game
    puts it), from a shot that shows its core whole exactly where the game
    draws it for that centre, cut off by the field's edge or not; None for
    a shot with no fly or any other picture of one."""
    box = fly_box(shot)
    if box is None:
        return None
    left, top, right, bottom = box
    # Half a core from an edge the field does not cut off.
    reach = FLY_RADIUS * scale - 0.5
    guesses = []
    for first, last, size in ((left, right, shot.width),
                              (top, bottom, shot.height)):
        if first > 0 and last < size - 1:
            middle = (first + last + 1) / 2
        elif first > 0:
            middle = first + reach
        else:
            middle = last + 1 - reach
        guesses.append(round(middle / scale))
    for dx in (0, -1, 1):
        for dy in (0, -1, 1):
            x, y = guesses[0] + dx, guesses[1] + dy
            if solid_box(x, y, FLY_RADIUS, scale, shot.width,
                         shot.height) == box:
                return x, y
    return None


def disc_box(x, y, radius, scale, width, height):
    """The pixels of a disc drawn at (x, y) in the field that a shot shows
    as dark: those whose centres lie more than EDGE px inside its edge."""
    return box_within(x * scale, y * scale, radius * scale - EDGE, width,
                      height, closed=False)


def box_within(cx, cy, reach, width, height, closed):
    """The box of a shot's pixels whose centres lie within reach of (cx,
    cy), in physical pixels, reach itself counted where closed; None where
    none does. A row reaches that far at its pixel nearest the centre,
    whose centre lies off it by what the pixel grid leaves; and so does a
    column."""
    off_x = min(abs(c + 0.5 - cx) for c in range(width))
    off_y = min(abs(v + 0.5 - cy) for v in range(height))

    def within(distance_squared):
        return (distance_squared <= reach * reach if closed else
                distance_squared < reach * reach)
    columns = [c for c in range(width)
               if within((c + 0.5 - cx) ** 2 + off_y ** 2)]
    rows = [v for v in range(height)
            if within((v + 0.5 - cy) ** 2 + off_x ** 2)]
    if not columns or not rows:
        return None
    return columns[0], rows[0], columns[-1], rows[-1]


def spider_centre(shot, scale=1.0):
    """The spider's centre in field coordinates, from its disc in a shot of
    the field drawn at that scale; None when it is not drawn. Where the disc
    passes an edge of the field, its other side tells."""
    box = spider_box(shot)
    if box is None:
        return None
    left, top, right, bottom = box
    return (round(disc_middle(left, right, shot.width, scale)),
            round(disc_middle(top, bottom, shot.height, scale)))


def disc_middle(first, last, size, scale):
    """The spider's centre along one axis from the first and last of its
    dark pixels there: halfway between them, or, where the disc is cut off
    by the field's edge, its radius from the other side (the dark pixels
    reach to within EDGE of the edge, less half a pixel of rounding)."""
    if first > 0 and last < size - 1:
        return (first + last + 1) / 2 / scale
    reach = SPIDER_RADIUS * scale - EDGE
    return (first + reach if first > 0 else last + 1 - reach) / scale


def spider_beside(shot, fly, scale=1.0):
    """The spider's centre in field coordinates where the fly, at fly, may
    be drawn over part of it: along each axis, from the side of its dark
    box away from the fly, unless the field's edge cuts that side off. Of
    a picture torn between two frames this is the place further from the
    fly. None where no spider is drawn."""
    box = spider_box(shot)
    if box is None:
        return None
    reach = SPIDER_RADIUS * scale - EDGE
    centre = []
    for first, last, size, towards in ((box[0], box[2], shot.width, fly[0]),
                                       (box[1], box[3], shot.height, fly[1])):
        far_first = towards * scale > (first + last + 1) / 2
        if (far_first and first > 0) or last == size - 1:
            centre.append(round((first + reach) / scale))
        else:
            centre.append(round((last + 1 - reach) / scale))
    return tuple(centre)


def strays(shot, boxes, margin=2):
    """Up to ten pixels of the shot, (x, y, colour), that are not the
    field's white and lie outside every box (left, top, right, bottom),
    each widened by margin for the discs' soft edges."""
    found = []
    row_bytes = shot.width * 3
    white = b"\xff" * row_bytes
    for y in range(shot.height):
        row = shot.data[y * row_bytes:(y + 1) * row_bytes]
        if row == white:
            continue
        covered = sorted((max(0, left - margin), right + margin)
                         for left, top, right, bottom in boxes
                         if top - margin <= y <= bottom + margin)
        x = 0
        for left, right in covered + [(shot.width, shot.width)]:
            segment = row[x * 3:left * 3]
            if segment != white[:len(segment)]:
                for i in range(x, left):
                    if shot.at(i, y) != WHITE:
                        found.append((i, y, shot.at(i, y)))
                        break
            x = max(x, right + 1)
            if len(found) >= 10:
                return found
    return found


def dark_runs(shot, box, along_rows):
    """For each row (or column) of the box, the first and last of its
    spider-dark pixels, or None where it has none."""
    left, top, right, bottom = box
    runs = []
    lines = range(top, bottom + 1) if along_rows else range(left, right + 1)
    for line in lines:
        across = (range(left, right + 1) if along_rows
                  else range(top, bottom + 1))
        dark = [i for i in across
                if max(shot.at(*((i, line) if along_rows else (line, i))))
                < 100]
        runs.append((dark[0], dark[-1]) if dark else None)
    return runs


def drawn_spider_centre(shot, scale=1.0):
    """The spider's centre in field coordinates, from a shot that shows the
    whole disc exactly where the game draws it for that centre; None for
    any other shot, such as one the window system took between two frames
    (the lower rows still showing the spider where it was) or one with no
    spider. Positions are compared in physical pixels, so a fractional
    scale reads as exactly as a whole one."""
    centre = spider_centre(shot, scale)
    if centre is None:
        return None
    box = spider_box(shot)
    if box != disc_box(*centre, SPIDER_RADIUS, scale, shot.width,
                       shot.height):
        return None
    # Every row's dark run is centred on the disc's centre, and so is every
    # column's, give or take the pixel grid; a torn picture has rows or
    # columns from a disc whole steps away.
    for along_rows, middle, size in ((True, centre[0], shot.width),
                                     (False, centre[1], shot.height)):
        for run in dark_runs(shot, box, along_rows):
            if run is None:
                return None
            first, last = run
            if 0 < first and last < size - 1 and \
                    abs(first + last + 1 - 2 * middle * scale) > 1:
                return None
    return centre
