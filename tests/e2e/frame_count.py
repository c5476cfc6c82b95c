"""The game's frames, counted from outside as the display server is given
them, and those of a lean reference loop (pace_reference, built beside the
game) run beside it on the same server.

Each frame the game sends the places that changed on its field, in the
order it changed them: the spider's old place (cleared), the fly's, the
spider's new place, the fly's; or the whole window. So every frame sends
the spider's place twice, even one in which nothing moved, and the two tell
how far the spider moved in it. On X11 the server's DAMAGE extension
reports each place the game puts an image into, in the order the server
took them in, the reference loop's among them. On Wayland the game's
requests are read from libwayland's protocol log (WAYLAND_DEBUG=client):
the places are the damage of a commit, where a buffer the compositor still
read at the last frames carries their places too, each frame's two in turn.
"""

import os
import re
import subprocess
import tempfile
import time
import typing

from Xlib import X, display as xdisplay
from Xlib.ext import damage

from processes import end_process
from screenshot import FLY_RADIUS, SPIDER_RADIUS


class counted_frames:
    """What a player of a desktop target answers of the frames its counter
    (x11_frames or wayland_frames, set as counter where the launch counts
    them) has seen since it started."""

    counter = None

    def frames(self):
        """The frames the game has shown since they were counted, or None
        where they are not."""
        return None if self.counter is None else self.counter.count()

    def frame_log(self, way):
        """(the game's frames, the times of the reference loop's, None
        without one), since they were counted, the spider held to go way."""
        return self.counter.log(way)

    def stop_counting(self):
        if self.counter is not None:
            self.counter.stop()


def reference_loop(game, wine=None):
    """The command that starts the reference loop, built in the build
    tree's tests/e2e beside the Linux program; or, given the command that
    runs a Windows program (Wine's), its Windows build beside the Windows
    program's folder, which Wine slows as it slows the game."""
    top = os.path.dirname(game)
    name = "pace_reference"
    if wine:
        top, name = os.path.dirname(top), name + "_windows.exe"
    path = os.path.join(top, "tests", "e2e", name)
    assert os.path.exists(path), "no reference loop built at %s" % path
    return list(wine) + [path] if wine else [path]


class frame(typing.NamedTuple):
    """A frame of the game's. at: when it was shown, in seconds of a clock
    the reference loop's frames are told by too;
    step: how far the spider's centre moved in it, (dx, dy) in field
    pixels, None where the game repainted the whole window; shown: whether
    it reached the server, where a frame that found both of the game's
    buffers still read goes with the next."""
    at: float
    step: typing.Optional[tuple]
    shown: bool


def spider_places(rects, scale):
    """Of the places (x, y, width, height) a frame sent, in order, those of
    the spider: wider and taller than the fly's place can be, and no bigger
    than the spider's; None for a repaint of more than that."""
    fly = 2 * (FLY_RADIUS * scale + 1) + 1
    spider = 2 * (SPIDER_RADIUS * scale + 1) + 1
    places = []
    for rect in rects:
        if rect[2] > spider or rect[3] > spider:
            return None
        if rect[2] > fly and rect[3] > fly:
            places.append(rect)
    return places


def step_between(old, new, scale):
    """How far the spider's centre moved from one place to the next, in
    field pixels: each place is the box of the disc drawn there. Where the
    boxes differ in size (a box cut by the field's edge, or rounded to
    other pixels at a fractional scale), by the edge that moved the
    further: the other is the cut one."""
    step = []
    for start, size in ((0, 2), (1, 3)):
        low = new[start] - old[start]
        high = new[start] + new[size] - old[start] - old[size]
        moved = (low + high) / 2 if old[size] == new[size] else max(
            low, high, key=abs)
        step.append(round(moved / scale))
    return tuple(step)


def pairs_in_order(places, aligned):
    """The spider's places, two a frame (old, new), into frames. Where the
    first may be a frame's new place (the count began within a frame), the
    pairing is the one whose frames start where the one before ended.
    (the pairs, the index of the first place paired)."""
    start = 0
    if not aligned and len(places) >= 3:
        breaks = [sum(places[i] != places[i - 1]
                      for i in range(first + 2, len(places), 2))
                  for first in (0, 1)]
        start = 0 if breaks[0] <= breaks[1] else 1
    return ([(places[i], places[i + 1])
             for i in range(start, len(places) - 1, 2)], start)


def merged_frames(boxes, times, way, scale):
    """Frames from the box around each frame's places, one a frame, as Wine
    puts them: the spider's old and new places and the fly's. Moving along
    way, the box's leading edge is the spider's new place's unless the
    fly's lies beyond it, and its trailing edge the old place's unless the
    fly's does. The fly's stays put: so the leading edge's move in a frame
    and the trailing edge's in the frame after are each the frame's step,
    or no move where the fly's edge is the box's. A frame about which the
    fly came or went (an edge across the way moved, or the two moves
    differ) tells nothing."""
    axis = 0 if way[0] else 1
    edges = [(x, y, x + width, y + height) for x, y, width, height in boxes]
    lead, trail = (axis + 2, axis) if way[axis] > 0 else (axis, axis + 2)
    across = (1 - axis, 3 - axis)
    frames = []
    for k, at in enumerate(times):
        step = None
        if 0 < k < len(edges) - 1:
            led = edges[k][lead] - edges[k - 1][lead]
            trailed = edges[k + 1][trail] - edges[k][trail]
            moved = led or trailed
            if (all(edges[k - 1][e] == edges[k][e] == edges[k + 1][e]
                    for e in across) and trailed in (0, moved) and
                    abs(moved) <= 9 * scale):
                step = [0, 0]
                step[axis] = round(moved / scale)
                step = tuple(step)
        frames.append(frame(at, step, True))
    return frames


class x11_reference:
    """The reference loop on an X server, its window at place on the
    screen; started with the game (under Wine Wine takes a while to start a
    program), and ended with it."""

    def __init__(self, command, display_name, place, env=None, windows=False):
        self.place = place
        where = [str(place[0]), str(place[1])]
        # The Linux one also ends when its standard input does.
        self.process = subprocess.Popen(
            command + (where if windows else ["x11"] + where),
            env=dict(os.environ, DISPLAY=display_name, **(env or {})),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def stop(self):
        self.process.stdin.close()
        end_process(self.process)


class x11_frames:
    """The game's frames on an X server and the reference loop's, from the
    server's DAMAGE reports on both windows, on a connection of its own,
    each at the server's time (in milliseconds). merged: the game
    puts each frame's places as one image of the box around them (Wine)."""

    def __init__(self, display_name, window, scale, reference, merged=False):
        """reference: the reference loop (x11_reference) or None."""
        self.scale = scale
        self.merged = merged
        self.x = xdisplay.Display(display_name)
        self.x.damage_query_version()
        self.game = self.x.create_resource_object(
            "window", window.id).damage_create(
                damage.DamageReportRawRectangles)
        self.reference = reference
        if reference is not None:
            self._reference_window(reference.place).damage_create(
                damage.DamageReportRawRectangles)
        self.x.sync()
        # (damage, (x, y, width, height), the server's time in seconds)
        self.reports = []
        self.frames = self.places = 0

    def _reference_window(self, place, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.x.screen().root.query_tree().children:
                try:
                    geometry = window.get_geometry()
                    if ((geometry.x, geometry.y) == tuple(place) and
                            window.get_attributes().map_state ==
                            X.IsViewable):
                        return window
                except Exception:  # windows come and go while we look
                    pass
            assert self.reference.process.poll() is None, \
                "the reference loop ended"
            time.sleep(0.02)
        raise AssertionError("the reference loop's window never showed")

    def _take_in(self):
        # After the round trip, every report of what the server took in
        # before it is here.
        self.x.sync()
        while self.x.pending_events():
            event = self.x.next_event()
            # Told by its damage: the extension's events are a class of
            # their own in each connection.
            if getattr(event, "damage", None) is not None:
                area = event.area
                rect = (area.x, area.y, area.width, area.height)
                self.reports.append((event.damage, rect,
                                     event.timestamp / 1000))
                if event.damage == self.game:
                    self._count(rect)

    def _count(self, rect):
        """Counts the frames as the game's images come: its spider's
        places, two a frame, and its whole repaints; or its images, one a
        frame."""
        spider = spider_places([rect], self.scale)
        if self.merged or spider is None:
            self.frames += 1
        elif spider:
            self.places += 1
            self.frames += self.places % 2 == 0

    def count(self):
        """The frames the game has shown."""
        self._take_in()
        return self.frames

    def log(self, way):
        """(the game's frames, the times of the reference loop's or None),
        since the count began; way: the direction the spider is held to
        go, (1, 0) for right."""
        self._take_in()
        reference = [at for made_by, _, at in self.reports
                     if made_by != self.game]
        if self.reference is None:
            reference = None
        if self.merged:
            mine = [(rect, at) for made_by, rect, at in self.reports
                    if made_by == self.game]
            return (merged_frames([rect for rect, _ in mine],
                                  [at for _, at in mine], way, self.scale),
                    reference)
        frames = []
        # The spider's places since the last whole repaint, and their times;
        # whether they start a frame, as those after a repaint do.
        places, times, aligned = [], [], False

        def pair():
            pairs, start = pairs_in_order(places, aligned)
            for i, (old, new) in enumerate(pairs):
                frames.append(frame(times[start + 2 * i + 1],
                                    step_between(old, new, self.scale), True))
        for made_by, rect, at in self.reports:
            if made_by != self.game:
                continue
            spider = spider_places([rect], self.scale)
            if spider is None:
                pair()
                frames.append(frame(at, None, True))
                places, times, aligned = [], [], True
            elif spider:
                places.append(rect)
                times.append(at)
        pair()
        return frames, reference

    def stop(self):
        try:
            self.x.close()
        except Exception:  # the server may have gone first
            pass


# A request in libwayland's protocol log: the time (microseconds of the
# real-time clock, modulo 2^32, as milliseconds), the surface, the request
# and its arguments.
REQUEST = re.compile(r"^\[ *(\d+)\.(\d{3})\] +-> wl_surface@(\d+)\."
                     r"(damage_buffer|commit)\(([^)]*)\)$")
WRAP = 2 ** 32
# Not the game's own damage: SDL damages all of the surface each time the
# compositor says it has shown a frame.
ALL = (0, 0, 2 ** 31 - 1, 2 ** 31 - 1)


class protocol_log:
    """The commits of each surface in a protocol log, read on from where
    the last reading ended: commits[surface], in order, each (seconds of
    the real-time clock, [damage as (x, y, width, height)])."""

    def __init__(self, path):
        self.path, self.offset = path, 0
        self.commits, self.damaged = {}, {}

    def read(self):
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            written = log.read()
        # Read after the log: a line written after it would seem to come
        # 71 minutes before.
        now = time.time_ns() // 1000
        # A line still being written is read next time.
        whole = written[:written.rfind(b"\n") + 1]
        self.offset += len(whole)
        for line in whole.decode(errors="replace").splitlines():
            request = REQUEST.match(line)
            if request is None:
                continue
            ms, us, surface, name, args = request.groups()
            if name == "damage_buffer":
                rect = tuple(int(a) for a in args.split(","))
                if rect != ALL:
                    self.damaged.setdefault(surface, []).append(rect)
                continue
            logged = int(ms) * 1000 + int(us)
            # The log's clock wraps every 71 minutes: the latest time with
            # its remainder, up to now.
            at = now - (now - logged) % WRAP
            self.commits.setdefault(surface, []).append(
                (at / 1e6, self.damaged.pop(surface, [])))
        return self.commits


def protocol_logged(env):
    """env with libwayland's log of the client's requests and events, which
    it writes to standard error, turned on; and the file that takes it."""
    log = tempfile.NamedTemporaryFile(prefix="zelvanor-protocol-")
    return dict(env, WAYLAND_DEBUG="client"), log


class wayland_reference:
    """The reference loop on a Wayland compositor, with its own protocol
    log: on the output's bottom layer (the layer shell's), or in a window
    of its own where the compositor has no layer shell. Ended by stop()."""

    def __init__(self, command, env, window=False):
        env, self.log = protocol_logged(env)
        self.log_read = protocol_log(self.log.name)
        # It ends when its standard input does.
        self.process = subprocess.Popen(
            command + ["window" if window else "wayland"], env=env,
            stdin=subprocess.PIPE, stderr=self.log)

    def commits(self):
        """The times of its commits so far, in order."""
        assert self.process.poll() is None, "the reference loop ended"
        return sorted(at for made_by in self.log_read.read().values()
                      for at, _ in made_by)

    def stop(self):
        self.process.stdin.close()
        end_process(self.process)
        self.log.close()


class wayland_frames:
    """The game's frames on a Wayland compositor, from the protocol log of
    its requests (protocol_logged), and those of the reference loop
    (wayland_reference) beside it, where one runs; each frame's time is
    that of its commit. The game's surface is the one its damage is given
    to; its other surfaces (a cursor, a title bar) take none of the game's
    pictures."""

    def __init__(self, log, scale, reference):
        """reference: the reference loop, running, or None; ended with the
        count."""
        self.game_log, self.scale = log, scale
        self.log_read = protocol_log(log.name)
        # The surface taken for the game's, the commits of it gone through,
        # the frames found in them and the last of their pairs of places.
        self.surface, self.through, self.frames, self.made = None, 0, [], []
        self.reference = reference

    def stop(self):
        if self.reference is not None:
            self.reference.stop()
        self.game_log.close()

    def _read(self):
        """The game's frames so far. A commit carries the places of the
        frames since its buffer was last sent, two a frame; the frames new
        in it are those after the last one the commit before showed."""
        surfaces = self.log_read.read()
        if not surfaces:
            return self.frames
        surface = max(surfaces, key=lambda name: sum(
            len(rects) for _, rects in surfaces[name]))
        if surface != self.surface:
            self.surface, self.through, self.frames, self.made = (
                surface, 0, [], [])
        for at, rects in surfaces[surface][self.through:]:
            self._take_in(at, rects)
        self.through = len(surfaces[surface])
        return self.frames

    def _take_in(self, at, rects):
        places = spider_places(rects, self.scale)
        if places is None:
            self.frames.append(frame(at, None, True))
            self.made = []
            return
        pairs, _ = pairs_in_order(places, aligned=True)
        if not pairs:
            return
        # The longest run of the last frames that this commit's pairs start
        # with, short of all of them: a commit shows at least one frame of
        # its own.
        made = self.made
        seen = max(j for j in range(len(pairs))
                   if j <= len(made) and made[len(made) - j:] == pairs[:j])
        for i, (old, new) in enumerate(pairs[seen:]):
            self.frames.append(frame(at, step_between(old, new, self.scale),
                                     seen + i == len(pairs) - 1))
        self.made = (made + pairs[seen:])[-64:]

    def count(self):
        """The frames the game has made and sent."""
        return len(self._read())

    def log(self, way=None):
        """(the game's frames, the times of the reference loop's commits or
        None); way, the direction the spider is held to go, is told by the
        places themselves here."""
        frames = list(self._read())
        if self.reference is None:
            return frames, None
        return frames, self.reference.commits()
