"""The checks a player makes, the same on every target: the window and its
starting picture, steering to the four edges, the fly's timing, closing,
and silence. The target is a fixture (conftest.py); a check that needs what
a target cannot do (signals under Wine, say) is skipped there.
"""

import collections
import contextlib
import glob
import hashlib
import math
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import types
import typing

import pytest

from screenshot import (BLACK, FLY_GREEN, FLY_RADIUS, HEIGHT, SPIDER_RADIUS,
                        WHITE, WIDTH, disc_box, drawn_spider_centre, fit_field,
                        fly_box, fly_centre, green_box, spider_beside,
                        spider_box, spider_centre, strays)

BAR = (32, 32, 32)


def field(shot):
    """The playfield's part of a shot of the window, and its scale."""
    scale, left, top, width, height = fit_field(shot.width, shot.height)
    return shot.crop(left, top, width, height), scale


def centre(player):
    """The spider's centre in field coordinates, from the first shot that
    shows the whole disc where the game draws it. A busy machine may hold a
    part-drawn picture on the screen for a while."""
    deadline = time.monotonic() + 4
    while time.monotonic() < deadline:
        picture, scale = field(player.shot())
        found = drawn_spider_centre(picture, scale)
        if found is not None:
            return found
        time.sleep(0.05)
    # What the last shot showed instead, to tell a torn picture from none.
    seen = spider_centre(picture, scale)
    raise AssertionError(
        "no whole spider on the screen for 4 s: the last %dx%d shot has %s"
        % (picture.width, picture.height,
           "no spider" if seen is None else "dark box %s, for a disc at %s"
           % (spider_box(picture), seen)))


class sighting(typing.NamedTuple):
    """The spider's centre, seen in a shot taken between the times start
    and end, while the frames delivered to the game went from the first
    count to the second (None where frames are not counted)."""
    position: tuple
    start: float
    end: float
    frames: typing.Optional[tuple]


def look(player, row=None):
    """A sighting of the spider. Moving along a known row, where frames are
    counted, the shot is of the rows about it alone, taken between the two
    readings of the count and judged after them: the quicker the shot, the
    fewer frames go by while it is taken, and the closer the count tells
    which frame it shows."""
    take = None
    if row is not None and hasattr(player, "band_shot"):
        take = player.band_shot(row - SPIDER_RADIUS - 2,
                                row + SPIDER_RADIUS + 2)
    if take is not None:
        start, before = time.monotonic(), player.frames()
        shot = take()
        after, end = player.frames(), time.monotonic()
        if shot is not None:
            position = drawn_spider_centre(*field(shot))
            if position is not None:
                return sighting(position, start, end, (before, after))
    # The whole field, as often as it takes to find the whole spider.
    start, before = time.monotonic(), player.frames()
    position = centre(player)
    after = player.frames()
    frames = None if before is None else (before, after)
    return sighting(position, start, time.monotonic(), frames)


def row_of(seen):
    """The row the spider is moving along, by the last two sightings, or
    None."""
    if len(seen) >= 2 and seen[-1].position[1] == seen[-2].position[1]:
        return seen[-1].position[1]
    return None


# The spider's step, and where its centre stops at the field's edges.
STEP = 3
REACH = (25, 24, 775, 576)
# The seconds a hold may take to cross the field, and to go part of the way:
# several times what 60 frames a second need, as a busy machine may give
# the game (or the browser the page) a fraction of them.
CROSSING = 20
PART_WAY = 10


def moves_one_step_a_frame(moving, along):
    """moving: sightings of the spider moving freely, in order; along: its
    distance on the way from a position. It moves one step in each frame
    delivered to it, where frames are counted (a busy machine delivers
    fewer than 60 a second, a fault of the machine and not of the game),
    and never faster than 60 steps a second.

    Every two sightings are judged, not only the first and the last: a busy
    machine is slow over some shots, which widens the frames that may have
    passed between them, and a step too many now and then shows between
    the shots it took quickly."""
    first, last = moving[0], moving[-1]
    if first.frames is not None:
        most = frames_between(first, last)[1]
        assert most >= 40, "a long enough stretch: %d frames" % most
    for i, earlier in enumerate(moving):
        for later in moving[i + 1:]:
            distance = along(later.position) - along(earlier.position)
            longest = later.end - earlier.start
            # Over a second or two, a shot showing a frame or two old
            # cannot take a game at 60 steps a second past 200 px.
            if later is last and earlier is first or longest >= 2:
                assert longest > 0 and distance / longest < 200, \
                    "%d px in at most %.2f s: over 60 frames a second" % (
                        distance, longest)
            if first.frames is not None:
                fewest, most = frames_between(earlier, later)
                assert fewest <= distance / STEP <= most, \
                    "%d px in %d to %d frames" % (distance, fewest, most)


def frames_between(earlier, later):
    """The fewest and the most frames that can have been delivered between
    the pictures two sightings show. A shot shows the frame whose count was
    read just before it was asked for, or one or two before that, still on
    its way to the screen, or a later one delivered while it was taken."""
    return (later.frames[0] - 2 - earlier.frames[1],
            later.frames[1] - (earlier.frames[0] - 2))


# How far the game's frames may fall short of the reference loop's, or go
# beyond them, over the same seconds: a few per cent, and a frame at either
# end of the stretch.
PACE = 0.05


def one_step_in_every_frame(frames, way):
    """frames: the game's frames while an arrow was held, counted from
    outside (frame_count.py); way: the arrow's direction, (1, 0) for right.
    Between the first frame in which the spider moved and the last (each
    of which may leave or reach an edge, where the field cuts the disc's
    box), each moved it exactly one step along way: two steps in one
    frame, or a frame without a step, is a fault of the game whatever the
    machine's speed. The stretch."""
    moved = [i for i, shown in enumerate(frames)
             if shown.step not in (None, (0, 0))]
    assert moved, "the spider moved in none of the %d frames" % len(frames)
    stretch = frames[moved[0] + 1:moved[-1]]
    # A compositor that holds both of the game's buffers for a quarter of a
    # second has it repaint its whole window, a frame whose step is not
    # told: on a busy nested desktop a few of them are told.
    told = [shown for shown in stretch if shown.step is not None]
    fewest = 40 if all(shown.step is not None for shown in frames) else 4
    assert len(told) >= fewest, \
        "a long enough stretch: %d frames of %d told" % (len(told),
                                                        len(stretch))
    step = (STEP * way[0], STEP * way[1])
    wrong = [(i, shown.step) for i, shown in enumerate(stretch)
             if shown.step is not None and shown.step != step]
    assert not wrong, "%d of %d frames moved the spider other than one " \
        "step %s: (frame, step) %s" % (len(wrong), len(told), step,
                                       wrong[:6])
    return stretch


def keeps_pace(stretch, reference, slack):
    """Over the stretch's seconds, the game showed as many frames as the
    lean reference loop beside it on the same display server (frame_count
    .py), which a busy machine slows as much: a game at 30 frames a
    second, or one showing a frame in two, falls short of it by half. A
    machine busier than the two can keep up with slows the game, which
    does more in a frame, a little more: for each frame the loop fell short
    of 60 a second by, the game may fall short of the loop by slack of one
    more; and it may starve the loop more than the game, which may then go
    beyond it by as many frames as the loop fell short by."""
    shown = [frame.at for frame in stretch if frame.shown]
    theirs = sum(shown[0] <= at <= shown[-1] for at in reference)
    lost = max(0, (shown[-1] - shown[0]) * 60 + 1 - theirs)
    assert (theirs - PACE * theirs - 2 - slack * lost <= len(shown) <=
            theirs + PACE * theirs + 2 + lost), \
        "%d frames shown in %.2f s while the reference loop showed %d" % (
            len(shown), shown[-1] - shown[0], theirs)


# Pictures that reach the display server this close together are shown by
# a 60 Hz screen at one vsync: two steps at once; and where none follows
# for this long, none at the next vsync either.
BUNCHED_S = 0.004
EMPTY_S = 1.5 / 60


def bunched_pictures(times):
    """(index, ms apart) of each picture that came within BUNCHED_S of the
    one before, with an empty period after it."""
    def apart(at, later):
        # X11 stamps its reports in whole milliseconds.
        return round(later - at, 6)
    return [(i, round(apart(at, later) * 1000, 1))
            for i, (at, later, after) in enumerate(
                zip(times, times[1:], times[2:]))
            if apart(at, later) < BUNCHED_S and
            apart(later, after) > EMPTY_S]


def one_picture_a_period(stretch, reference):
    """Over the stretch, the game's pictures reached the display server a
    period or so apart, as a screen that shows one each period needs: a
    sleep skipped now and then sends two within BUNCHED_S of each other and
    then none for two periods, though every picture moves the spider one
    step, and as many come as the reference loop sends. A frame late on a
    starved machine is followed by one on time, soon after it but with no
    empty period after: a busy server takes in some of the loop's pictures
    bunched all the same, and the game's may be bunched twice as often as
    the loop's, once more for each eight frames the loop lost, and twice
    more. At a load of 14 on two cores the game bunched 0 to 2 in 150
    pictures and the loop 1 or 2; a game whose sleep is skipped one frame
    in six bunched 18 to 20 in 110, the loop 5 to 7, having lost 83 to
    102 frames; quiet, one in six."""
    shown = [frame.at for frame in stretch if frame.shown]
    bunched = bunched_pictures(shown)
    theirs = [at for at in reference if shown[0] <= at <= shown[-1]]
    theirs_bunched = len(bunched_pictures(theirs))
    lost = max(0, (shown[-1] - shown[0]) * 60 + 1 - len(theirs))
    assert len(bunched) <= 2 + 2 * theirs_bunched + lost / 8, \
        "%d of %d pictures came within %d ms of the one before and none " \
        "in the %d ms after, where %d of the reference loop's %d did: " \
        "(picture, ms) %s" % (
            len(bunched), len(shown), BUNCHED_S * 1000, EMPTY_S * 1000,
            theirs_bunched, len(theirs), bunched[:6])


def frames_held(player, way, hold):
    """The sightings hold() returns, holding an arrow toward way; where the
    game's frames are counted from outside, those it showed meanwhile are
    judged step by step, and where the reference loop runs beside it,
    against its pace and by when they reached the server."""
    if player.frames() is None or not hasattr(player, "frame_log"):
        return hold()
    before = len(player.frame_log(way)[0])
    seen = hold()
    frames, reference = player.frame_log(way)
    stretch = one_step_in_every_frame(frames[before:], way)
    if reference is not None:
        keeps_pace(stretch, reference, player.pace_slack)
        one_picture_a_period(stretch, reference)
    return seen


def settled_shot(player, size):
    """A shot of the window once the game has drawn the whole spider where
    it starts, at the window's size: a busy machine may take a while to
    draw the first frames, or to draw them again at the size the window
    system gave. The last shot, for the checks to judge, where it never
    does within 20 s."""
    deadline = time.monotonic() + 20
    while True:
        shot = player.shot()
        picture, scale = field(shot)
        if ((shot.width, shot.height) == size and
                drawn_spider_centre(picture, scale) == (400, 300)):
            return shot
        if time.monotonic() > deadline:
            return shot
        time.sleep(0.05)


def framed(player, message):
    assert player.framed_by_the_system(), message


def eventually(check, seconds=5):
    """What check() returns once it passes: the game may take a few frames
    to draw at a new size, and a busy machine many. Its last failure where
    it never does."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return check()
        except AssertionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def test_window_and_starting_picture(target, player, shots):
    assert player.caption() == "Zelvanor"
    shot = settled_shot(player, target.window_size)
    shot.save_png(os.path.join(shots, "start.png"))
    assert (shot.width, shot.height) == target.window_size
    if player.framed_by_the_system() is not None:
        # Wine paints its frame in the game's own thread, between frames: a
        # busy machine may show the field a while before the frame round it.
        eventually(lambda: framed(player, "client area ends at the frame"),
                   seconds=20)

    picture, scale = field(shot)
    _, left, top, width, height = fit_field(shot.width, shot.height)
    if target.window_size == (round(WIDTH * target.scale),
                              round(HEIGHT * target.scale)):
        assert scale == pytest.approx(target.scale)
    # Bars where the window's aspect differs from the field's, never white.
    for x, y in ((left // 2, shot.height // 2),
                 (shot.width - 1 - left // 2, shot.height // 2),
                 (shot.width // 2, top // 2),
                 (shot.width // 2, shot.height - 1 - top // 2)):
        if not (left <= x < left + width and top <= y < top + height):
            assert shot.at(x, y) == BAR, "bar at %s" % ((x, y),)

    w, h = picture.width, picture.height
    for corner in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1),
                   (w // 8, h // 2)):
        assert picture.at(*corner) == WHITE, "white at %s" % (corner,)
    assert picture.at(w // 2, h // 2) == (0, 0, 0), "black at the centre"
    assert spider_centre(picture, scale) == (400, 300)
    assert (spider_box(picture) ==
            disc_box(400, 300, SPIDER_RADIUS, scale, w, h)), \
        "a disc of radius %g physical pixels at the centre" % (25 * scale)
    # Sharp: drawn at the physical resolution, the disc's edge is one pixel
    # of grey on each side, not the blur of a picture stretched by the
    # window system.
    assert sharp_edges(shot, (400, 300)), "blurred edges"


@pytest.mark.needs("launcher")
def test_the_window_belongs_to_its_launcher(target, player):
    """Docks and alt-tab match a window to the launcher whose file name is
    the window's app id (Wayland) or class (X11)."""
    here = os.path.dirname(os.path.abspath(__file__))
    launchers = glob.glob(os.path.join(here, "..", "..", "packaging",
                                       "*.desktop"))
    assert len(launchers) == 1
    launcher_id = os.path.basename(launchers[0])[:-len(".desktop")]
    assert player.launcher_ids() in ([launcher_id], [launcher_id] * 2)


@pytest.mark.needs("window icon")
def test_the_window_shows_the_launchers_icon(target, player):
    """The window carries the launcher's picture as its icon, at one size
    or more: transparent round corners, a white tile, the black spider and
    the green fly where the picture has them."""
    icons = player.window_icons()
    assert icons, "no icon on the window"
    for width, height, argb in icons:
        def at(x, y):
            word = argb[int(y * height) * width + int(x * width)]
            return word >> 24, (word >> 16) & 255, (word >> 8) & 255, word & 255
        assert width == height and width >= 16
        assert at(0, 0)[0] == 0, "transparent corner"
        assert at(0.2, 0.8) == (255, 255, 255, 255), "white tile"
        assert at(56 / 128, 70 / 128) == (255, 0, 0, 0), "black spider"
        assert at(98 / 128, 32 / 128) == (255, 0, 100, 0), "green fly"


def held_until(player, held, arrived, timeout):
    """Keeps held (a context manager: keys, a pointer) until
    arrived(position) holds; the sightings on the way."""
    seen = []
    with held:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            seen.append(look(player, row_of(seen)))
            if arrived(seen[-1].position):
                return seen
            time.sleep(0.1)
    raise AssertionError("never got there: %s" % [s.position
                                                 for s in seen[-5:]])


def watch_until(player, arrived, timeout):
    """Watches the spider, as whatever holds it now holds it (a drag, a
    pad), until arrived(position); the sightings on the way."""
    return held_until(player, contextlib.nullcontext(), arrived, timeout)


def hold_until(player, key, arrived, timeout):
    """Holds a key until arrived(position) holds; the sightings."""
    return held_until(player, player.holding(key), arrived, timeout)


def hold_counted(player, key, way, arrived):
    """hold_until, the frames on the way judged where they are counted."""
    return frames_held(player, way, lambda: hold_until(
        player, key, arrived, timeout=CROSSING))


@pytest.mark.counts_frames
def test_arrows_move_the_spider_three_pixels_a_frame_to_the_edges(player,
                                                                   shots):
    time.sleep(0.2)
    asked = getattr(player, "frames_asked_between", lambda: None)()
    seen = hold_counted(player, "Right", (1, 0), lambda p: p[0] == 775)
    # Every position on the way lies on the 3-pixel grid from 400.
    xs = [s.position[0] for s in seen]
    assert all((x - 400) % 3 == 0 for x in xs), "steps %s" % xs
    # One step a frame, measured over the stretch where the spider was
    # moving freely.
    moves_one_step_a_frame([s for s in seen if 400 < s.position[0] < 775],
                           along=lambda p: p[0])
    if asked is not None:
        # Where the display paces the browser's frames, each is asked for
        # within the one before: one asked for from a timer waits on the
        # timer's waking, late on a busy or slow CPU, and misses its vsync.
        between = player.frames_asked_between() - asked
        assert between == 0, \
            "%d animation frames asked for from outside one" % between
    time.sleep(0.3)
    assert centre(player) == (775, 300), "stays at the right edge"

    hold_counted(player, "Down", (0, 1), lambda p: p[1] == 576)
    # Held further it stays, the disc's edge one pixel past the bottom.
    with player.holding("Down"):
        time.sleep(0.3)
    assert centre(player) == (775, 576)
    player.shot().save_png(os.path.join(shots, "bottom_right.png"))

    # Across the whole field: the longest stretch, where a frame now and
    # then without a step shows best.
    seen = hold_counted(player, "Left", (-1, 0), lambda p: p[0] == 25)
    moves_one_step_a_frame([s for s in seen if 25 < s.position[0] < 775],
                           along=lambda p: -p[0])
    hold_counted(player, "Up", (0, -1), lambda p: p[1] == 24)
    with player.holding("Up"):
        time.sleep(0.3)
    time.sleep(0.1)
    assert centre(player) == (25, 24)
    player.shot().save_png(os.path.join(shots, "top_left.png"))


def at_an_edge(position):
    x, y = position
    return x in (REACH[0], REACH[2]) or y in (REACH[1], REACH[3])


def stays_put(player, edges=False, last=None):
    """The spider, once let go, comes to rest within 6 s (many times what a
    quiet machine needs for a release to reach the game, and room for a
    busy one drawing a whole screen to show its last frames) and stays
    there; that place. Unless edges, not at an edge, where a spider that was
    never let go would stop; last, the sighting the release was sent after,
    tells whether a game that let go could have got there before it was
    sent, as a busy machine's slow shots may let it, and then the edge says
    nothing."""
    released, frames = time.monotonic(), player.frames()
    deadline = time.monotonic() + 6
    stopped = centre(player)
    while True:
        time.sleep(0.3)
        now = centre(player)
        if now == stopped:
            break
        assert time.monotonic() < deadline, "still moving after release"
        stopped = now
    if edges or not at_an_edge(stopped):
        return stopped
    # The steps it may have taken between the last sighting and the release:
    # one a frame, or where frames are not counted, 60 a second.
    if last is not None and last.frames is not None and frames is not None:
        steps, since = frames - last.frames[0] + 2, "%d frames" % (
            frames - last.frames[0])
    elif last is not None:
        steps = (released - last.start) * 66 + 2
        since = "%.2f s" % (released - last.start)
    assert last is not None and max(
        abs(a - b) for a, b in zip(stopped, last.position)) <= STEP * steps, \
        "stopped by an edge at %s, not by the release%s" % (
            stopped, "" if last is None else ", sent %s after a sighting at "
            "%s" % (since, last.position))
    return stopped


def in_step(positions):
    """Between any two positions, x and y moved by the same amount: both
    arrows of a diagonal were held in every frame."""
    return all(x1 - x0 == y1 - y0 for (x0, y0), (x1, y1)
               in zip(positions, positions[1:]))


@pytest.mark.needs("pointer")
def test_a_held_pointer_steers_like_the_arrows(target, player):
    """A pointer held down and dragged is a thumb-stick: the direction from
    where it went down holds the arrows, one step a frame, until it lets go;
    within a fingertip's wobble of where it went down it holds none. It adds
    to the keyboard's arrows."""
    time.sleep(0.2)
    # Each drag starts from the far side of the field and is let go early,
    # so that a busy machine has seconds to pass on the release before the
    # spider could reach the edge it heads for.
    hold_until(player, "Left", lambda p: p[0] == 25, timeout=CROSSING)
    seen = held_until(player, player.dragging(60, 0),
                      lambda p: p[0] >= 205, timeout=PART_WAY)
    positions = [s.position for s in seen]
    assert all((x - 400) % 3 == 0 and y == 300 for x, y in positions), \
        "steps %s" % positions
    moves_one_step_a_frame([s for s in seen if s.position[0] > 25],
                           along=lambda p: p[0])
    x, y = stays_put(player, last=seen[-1])
    assert 205 <= x and y == 300, "stopped where let go"

    corner = (775, 576)
    held_until(player, player.holding("Down", "Right"),
               lambda p: p == corner, timeout=CROSSING)
    # Let go as soon as it has steered.
    seen = held_until(player, player.dragging(-50, -50),
                      lambda p: p[1] <= 570, timeout=PART_WAY)
    positions = [corner] + [s.position for s in seen]
    assert in_step(positions), "up and left together: %s" % positions
    x, y = stays_put(player, last=seen[-1])
    assert y <= 570

    with player.dragging(6, 5):
        time.sleep(0.5)
        assert centre(player) == (x, y), "moved within the dead zone"
    assert stays_put(player) == (x, y)

    # From the top left corner, where the key alone may take the spider
    # well to the right before the drag is read.
    x, y = 25, 24
    held_until(player, player.holding("Up", "Left"),
               lambda p: p == (x, y), timeout=CROSSING)
    # The key first: on Wayland a keyboard that appears (as the test's
    # virtual ones do) may take the focus away and back, which lets go of a
    # held pointer.
    with player.holding("Right"):
        seen = held_until(player, player.dragging(0, 40),
                          lambda p: p[1] >= y + 60, timeout=PART_WAY)
    positions = [s.position for s in seen]
    assert positions[-1][0] >= x + 60, "right from the key as well"
    # The first shot may come before the game has read the pointer.
    assert in_step(positions[1:]), "right and down together: %s" % positions
    # A key let go reaches the game through the window system's own path,
    # which may take longer than a pointer's lift: time to reach the edge.
    stays_put(player, edges=True)


class fly_sighting(typing.NamedTuple):
    """The fly's box or None, in a shot taken between the times start and
    end."""
    box: typing.Optional[tuple]
    start: float
    end: float
    picture: object
    scale: float


def watch_fly(player, seconds):
    """Sightings of the fly or of none, a dozen or more a second, until
    the first fly seen has gone again or for that many seconds."""
    seen = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        picture, scale = field(player.shot())
        seen.append(fly_sighting(fly_box(picture), start, time.monotonic(),
                                 picture, scale))
        if (seen[-1].box is None and
                any(sighting.box for sighting in seen)):
            break
        time.sleep(0.05)
    return seen


def what_was_drawn(seen):
    """What the last shot with any dark green in it (or the last shot)
    showed besides the field's white and the greys of a black disc's edge,
    most of it first: a fly of another green shows here, which no check
    takes for the fly."""
    if not seen:
        return ""
    greens = [sighting for sighting in seen if green_box(sighting.picture)]
    data = (greens or seen)[-1].picture.data
    colours = collections.Counter(data[i:i + 3]
                                  for i in range(0, len(data), 3))
    odd = [(tuple(colour), count) for colour, count in colours.most_common()
           if len(set(colour)) > 1]
    return "; a shot shows %s besides white and greys" % (
        ", ".join("%s x%d" % pair for pair in odd[:3]) or "nothing")


def first_fly_judged(player, seen, shots):
    """Judges the first fly of a run from its sightings: it appeared 1 s
    or more after the game's clock started, was a disc of the fly's size
    and stayed 2 to 7 s. False where the first fly seen may be a later
    one, for another run to judge."""
    shown = [i for i, sighting in enumerate(seen) if sighting.box]
    # Where the fly was still hidden 3 s after the window showed, the
    # first fly seen is a later one.
    if (not shown or shown[0] == 0 or
            seen[shown[0] - 1].start - player.shown_at > 3.05):
        return False
    first = shown[0]
    box, picture, scale = seen[first].box, seen[first].picture, \
        seen[first].scale
    picture.save_png(os.path.join(shots, "fly.png"))
    # The game's clock starts after launched_at (the launch, or on the
    # web the page's last look before it started the game), so this is
    # at least the time the fly took to appear, however busy the
    # machine.
    appeared = seen[first].end - player.launched_at
    assert appeared >= 1, "appeared within %.2f s" % appeared
    left, top, right, bottom = box
    if (0 < left and right < picture.width - 1 and 0 < top and
            bottom < picture.height - 1):
        # The core the disc covers whole, its soft edge left out.
        across = 2 * FLY_RADIUS * scale
        assert across - 2 <= right - left + 1 <= across, "box %s" % (box,)
    gone = next((i for i in range(first, len(seen)) if seen[i].box is None),
                None)
    assert gone is not None, "the fly never escaped"
    # The stay lies between the shots either side of each change.
    shortest = seen[gone - 1].start - seen[first].end
    longest = seen[gone].end - seen[first - 1].start
    assert longest > 1.95 and shortest < 7.05, \
        "stayed %.2f to %.2f s" % (shortest, longest)
    return True


def test_the_fly_comes_and_goes(target, shots):
    """The fly appears 1 to 3 s after the start and stays 2 to 7 s. Then
    a player steers onto the flies that come: each vanishes as the discs
    overlap and comes back 1 to 3 s later elsewhere. On X11 and under Wine
    a window put over the field and taken away leaves it whole."""
    # A fly that appears under the spider is caught before it is ever drawn;
    # then the first fly seen is a later one, so try a few runs.
    for attempt in range(3):
        player = target.launch()
        try:
            # 3 s to come and 7 s to stay, and room for a busy machine.
            seen = watch_fly(player, 15)
            judged = first_fly_judged(player, seen, shots)
            if judged:
                catches_flies(player, shots)
                if "exposure" in target.can:
                    uncovered_whole(player, shots)
        finally:
            player.stop()
        if judged:
            return
    raise AssertionError("no fly appeared within 3 s in three runs%s"
                         % what_was_drawn(seen))


# The discs overlap where their centres are closer than this; whether
# touching discs overlap is the game's to say, and the checks do not ask.
APART = SPIDER_RADIUS + FLY_RADIUS
# The seconds two catches may take: a fly may escape before the spider
# gets there, and a busy machine gives the game few frames.
CATCHING = 180
# More than a caught fly's longest absence, 3 s, for the shots either side
# of it to tell, on a busy machine.
ROOM = 0.25


class field_look(typing.NamedTuple):
    """The spider's and the fly's centres (None where not drawn) in a shot
    taken between the times start and end, while the frames delivered to
    the game went from the first count to the second (None where frames
    are not counted)."""
    spider: typing.Optional[tuple]
    fly: typing.Optional[tuple]
    start: float
    end: float
    frames: typing.Optional[tuple]
    picture: object
    scale: float


# Room about the discs in a look at part of the field: what the spider
# goes in a tenth of a second, the longest a busy machine is likely to
# hold up a look.
ABOUT = 20


def look_at_field(player, shots, near=None):
    """A look at the spider and the fly, judged: where the fly is drawn,
    the discs overlap by no more than a frame's step (the game hides the
    fly in the frame they first overlap, or the next), the fly is exactly
    its dark green at its centre, and the spider exactly black at its own.
    near: the look before, whose discs the look may take in alone, where
    the target can shoot part of an unscaled field: many times quicker
    than a shot of all of it, so that few frames go by unseen."""
    region = None
    if (near is not None and near.spider is not None and
            near.fly is not None and near.scale == 1 and
            hasattr(player, "shot_of")):
        places = (near.spider, near.fly)
        region = (max(0, min(x for x, _ in places) - SPIDER_RADIUS - ABOUT),
                  max(0, min(y for _, y in places) - SPIDER_RADIUS - ABOUT),
                  min(WIDTH, max(x for x, _ in places) + SPIDER_RADIUS +
                      ABOUT),
                  min(HEIGHT, max(y for _, y in places) + SPIDER_RADIUS +
                      ABOUT))
    start, before = time.monotonic(), player.frames()
    if region is None:
        picture, scale = field(player.shot())
        offset = (0, 0)
    else:
        left, top, right, bottom = region
        picture = player.shot_of(left, top, right - left, bottom - top)
        if picture is None:
            return look_at_field(player, shots)
        scale, offset = 1, (left, top)
    after = player.frames()
    end = time.monotonic()
    fly = fly_centre(picture, scale)
    spider = drawn_spider_centre(picture, scale)
    if spider is None and fly is not None:
        spider = spider_beside(picture, fly, scale)
    if region is not None:
        # A disc that reaches the side of a part is not seen whole.
        inner = (0 if left == 0 else 1, 0 if top == 0 else 1,
                 picture.width - (1 if right == WIDTH else 2),
                 picture.height - (1 if bottom == HEIGHT else 2))
        for box in (spider_box(picture), fly_box(picture)):
            if box is not None and not (
                    inner[0] <= box[0] and inner[1] <= box[1] and
                    box[2] <= inner[2] and box[3] <= inner[3]):
                return look_at_field(player, shots)
    judge_look(picture, scale, spider, fly, offset, shots,
               None if before is None else (before, after))

    def moved(place):
        return (None if place is None else
                (place[0] + offset[0], place[1] + offset[1]))
    return field_look(moved(spider), moved(fly), start, end,
                      None if before is None else (before, after), picture,
                      scale)


def judge_look(picture, scale, spider, fly, offset, shots, frames):
    """The judgement of look_at_field, on the picture it took of the part
    of the field from offset on."""
    if spider is None:
        return

    def place(centre):
        return centre[0] + offset[0], centre[1] + offset[1]

    def at(place):
        return picture.at(min(picture.width - 1, round(place[0] * scale)),
                          min(picture.height - 1, round(place[1] * scale)))
    apart = APART + FLY_RADIUS if fly is None else math.dist(spider, fly)
    if apart > FLY_RADIUS + 2 and at(spider) != BLACK:
        picture.save_png(os.path.join(shots, "spider_colour.png"))
        raise AssertionError("the spider at %s is %s at its centre, not "
                             "black" % (place(spider), at(spider)))
    if fly is None:
        return
    if at(fly) != FLY_GREEN:
        picture.save_png(os.path.join(shots, "fly_colour.png"))
        raise AssertionError("the fly at %s is %s at its centre, not %s"
                             % (place(fly), at(fly), FLY_GREEN))
    # The most one frame's step, along either axis, can have taken the
    # spider toward the fly on its way here: drawn that far into it, the
    # fly may be in the frame the discs first overlap, one frame late;
    # further in, in the frame after, two or more.
    step = max(math.dist((spider[0] - way_x, spider[1] - way_y), fly)
               for way_x, way_y in ((STEP, 0), (-STEP, 0), (0, STEP),
                                    (0, -STEP))) - apart
    if apart < APART - step:
        picture.save_png(os.path.join(shots, "not_caught.png"))
        raise AssertionError(
            "the fly at %s still drawn with the spider at %s, %.1f px into "
            "it, more than a frame's step (%.1f px): not caught as the discs "
            "met%s" % (place(fly), place(spider), APART - apart, step,
                       "" if frames is None else
                       ", frames %d to %d" % frames))


def catchable(fly):
    """Whether the spider can come to overlap the fly by half a pixel or
    more: its centre stays within REACH, on the 3 px grid from the start."""
    def nearest(value, low, high, start):
        return start + round((min(max(value, low), high) - start) / STEP) \
            * STEP
    spider = (nearest(fly[0], REACH[0], REACH[2], 400),
              nearest(fly[1], REACH[1], REACH[3], 300))
    return math.dist(spider, fly) < APART - 0.5


def closest_on_the_way(start, end, point):
    """How near a spider going straight from start to end comes to point."""
    way = [b - a for a, b in zip(start, end)]
    length = sum(w * w for w in way)
    t = 0 if length == 0 else max(0, min(1, sum(
        w * (p - a) for w, p, a in zip(way, point, start)) / length))
    return math.dist([a + t * w for a, w in zip(start, way)], point)


# The arrow for each axis (0 for x, 1 for y) and way along it.
ARROWS = {(0, 1): "Right", (0, -1): "Left", (1, 1): "Down", (1, -1): "Up"}
# Within this of the fly's row (or column) the spider goes through the fly
# along it.
IN_LINE = 24


def chase(player, shots, steering):
    """Waits for a fly the spider can reach and steers onto it with one
    arrow at a time: along the row or column where the spider lies in line
    with it, through it; otherwise toward that line, let go steering.lead
    px short of it, as far as the holds before went past the line (a key
    and its release take a while to reach the game, and a shot to be
    taken), and as soon as steering.rate steps a second take it there: the
    rate the holds before went at, which a busy machine may make a
    fraction of 60. The last look showing the fly and the first after it
    vanished, where the spider's way between them overlapped it; otherwise
    None, with why in steering.escapes."""
    looks = []

    def vanished():
        shown = [i for i, look in enumerate(looks) if look.fly is not None]
        return shown and shown[-1] < len(looks) - 1

    def watch(until, timeout, pause=0.0, let_go_at=None):
        """Looks until until(look) or the fly has vanished, for at most
        timeout s or, where let_go_at is given, until then: a look that
        would end after it is not taken, as a slow shot would hold the
        release up."""
        deadline = time.monotonic() + timeout
        took = 0
        while time.monotonic() < deadline:
            if let_go_at is not None and time.monotonic() + took > let_go_at:
                time.sleep(max(0, let_go_at - time.monotonic()))
                return False
            started = time.monotonic()
            look = look_at_field(player, shots,
                                 near=looks[-1] if looks else None)
            took = time.monotonic() - started
            if look.spider is not None:
                looks.append(look)
                if vanished() or until(look):
                    return True
            time.sleep(pause)
        return False

    # The stay and the absence after it are 10 s at most.
    assert watch(lambda look: look.fly is not None, 15, pause=0.05), \
        "no fly shown within 15 s"
    fly = looks[-1].fly
    moves = 0
    while catchable(fly) and not vanished() and moves < 10:
        moves += 1
        spider = looks[-1].spider
        offset = (fly[0] - spider[0], fly[1] - spider[1])
        lined_up = [axis for axis in (1, 0) if abs(offset[axis]) <= IN_LINE]
        if lined_up:
            # Along the row (or column): through the fly, or to the edge
            # short of it.
            axis = 1 - lined_up[0]
        else:
            # Toward the nearer of its row and column.
            axis = 0 if abs(offset[0]) <= abs(offset[1]) else 1
        way = 1 if offset[axis] >= 0 else -1
        edge = REACH[axis + 2] if way > 0 else REACH[axis]

        def far_enough(look):
            ahead = (fly[axis] - look.spider[axis]) * way
            return (look.spider[axis] == edge or
                    (ahead < -APART if lined_up else ahead <= steering.lead))
        with player.holding(ARROWS[axis, way]):
            pressed = time.monotonic()
            # Toward the line, held as long as the rate takes to go to
            # lead px short of it.
            watch(far_enough, CROSSING, let_go_at=None if lined_up else
                  pressed + max(0, abs(offset[axis]) - steering.lead) /
                  (STEP * steering.rate))
        held = time.monotonic() - pressed
        # Still again, which a look a tenth of a second later tells.
        watch(lambda look: look.spider == looks[-2].spider, 6, pause=0.1)
        steps = abs(looks[-1].spider[axis] - spider[axis]) / STEP
        if held > 0.3 and steps > 0 and looks[-1].spider[axis] != edge:
            # The key's way to the game and back takes as long at each
            # end, so the steps over the hold tell the rate; halfway to it.
            steering.rate = (steering.rate + min(60, steps / held)) / 2
        if not lined_up:
            # Let go the sooner (or later) by as far as it went past the
            # line (or stopped short of it).
            steering.lead = max(0, steering.lead + way * (
                looks[-1].spider[axis] - fly[axis]))
    if not vanished():
        steering.escapes.append(
            "%s at %s with the spider at %s after %d moves" % (
                "out of reach" if not catchable(fly) else "escaped", fly,
                looks[-1].spider, moves))
        # Out of reach, or out of luck: until it escapes.
        watch(lambda look: False, 10, pause=0.1)
        return None
    gone = max(i for i, look in enumerate(looks) if look.fly is not None) + 1
    last, first = looks[gone - 1], looks[gone]
    if closest_on_the_way(last.spider, first.spider, last.fly) > APART:
        steering.escapes.append("gone from %s as the spider went from %s "
                                "to %s" % (last.fly, last.spider,
                                           first.spider))
        return None
    return last, first


def comes_back_elsewhere(player, shots, caught):
    """The caught fly comes back 1 to 3 s after the catch, at another
    place: None. Where it came back later, what was seen: it may have come
    where the spider stands, to be caught at once, before any frame showed
    it, and another catch is to tell."""
    last, first = caught
    # Two absences and room to spare.
    deadline = first.end + 2 * 3 + 5
    gone = first
    off_the_place(player, shots, last.fly)
    while True:
        look = look_at_field(player, shots)
        if look.fly is not None:
            break
        assert time.monotonic() < deadline, \
            "the fly caught at %s never came back" % (last.fly,)
        gone = look
        time.sleep(0.05)
    look.picture.save_png(os.path.join(shots, "back.png"))
    # The catch came after the last shot showing the fly began, the return
    # before the first showing it again ended, and so on.
    longest = look.end - last.start
    shortest = gone.start - first.end
    assert longest > 0.95, "back %.2f s after the catch" % longest
    assert look.fly != last.fly, "back at the same place %s" % (last.fly,)
    if shortest < 3 + ROOM:
        return None
    return "back %.2f s or more after the catch at %s" % (shortest, last.fly)


def off_the_place(player, shots, place):
    """Takes the spider, where it still overlaps the place where a fly was
    caught, off it along the axis it has more room on, so that a fly back
    there is drawn and seen rather than caught at once."""
    spider = look_at_field(player, shots).spider
    if spider is None or math.dist(spider, place) > APART + STEP:
        return
    room = [((REACH[axis + 2] - spider[axis], axis, 1) if
             spider[axis] >= place[axis] else
             (spider[axis] - REACH[axis], axis, -1)) for axis in (0, 1)]
    _, axis, way = max(room)
    with player.holding(ARROWS[axis, way]):
        deadline = time.monotonic() + PART_WAY
        while time.monotonic() < deadline:
            look = look_at_field(player, shots)
            if look.fly is not None or (
                    look.spider is not None and
                    math.dist(look.spider, place) > APART + 6 * STEP):
                return
            time.sleep(0.02)


def catches_flies(player, shots):
    """Two flies caught, each seen to vanish in the frame the discs first
    overlap (or the next) and to come back 1 to 3 s later elsewhere."""
    steering = types.SimpleNamespace(lead=3 * STEP, rate=60, escapes=[])
    deadline = time.monotonic() + CATCHING
    caught, late = 0, []
    while caught < 2:
        assert time.monotonic() < deadline, \
            "%d flies caught and back within %d s, steering at %.0f steps " \
            "a second; %d not caught, the last %s; %s" % (
                caught, CATCHING, steering.rate, len(steering.escapes),
                steering.escapes[-3:], late or "none back late")
        catch = chase(player, shots, steering)
        if catch is None:
            continue
        catch[1].picture.save_png(os.path.join(shots,
                                               "caught_%d.png" % caught))
        back_late = comes_back_elsewhere(player, shots, catch)
        if back_late:
            late.append(back_late)
        else:
            caught += 1


def uncovered_whole(player, shots):
    """Another window put over the spider and part of the field (and the
    fly, where shown) and taken away: the game shows the whole field again
    within a few frames, the spider where it was, white elsewhere. The
    window's own colour stays on the screen where the game does not draw
    again."""
    before = look_at_field(player, shots)
    deadline = time.monotonic() + 6
    while True:
        time.sleep(0.1)
        now = look_at_field(player, shots)
        if now.spider is not None and now.spider == before.spider:
            break
        assert time.monotonic() < deadline, "the spider never still"
        before = now
    places = [now.spider] + ([now.fly] if now.fly else [])
    left = max(0, min(x for x, _ in places) - 60)
    top = max(0, min(y for _, y in places) - 60)
    right = min(WIDTH, max(x for x, _ in places) + 60)
    bottom = min(HEIGHT, max(y for _, y in places) + 60)
    shot = player.shot()
    scale, field_left, field_top, _, _ = fit_field(shot.width, shot.height)
    with player.covering(field_left + round(left * scale),
                         field_top + round(top * scale),
                         round((right - left) * scale),
                         round((bottom - top) * scale)):
        time.sleep(0.3)
    # A few frames, and room for a busy machine to give the game them.
    deadline = time.monotonic() + 1
    while True:
        look = look_at_field(player, shots)
        boxes = [spider_box(look.picture)]
        if look.fly is not None:
            boxes.append(fly_box(look.picture))
        stray = strays(look.picture, [box for box in boxes if box])
        if look.spider == now.spider and not stray:
            return
        if time.monotonic() > deadline:
            look.picture.save_png(os.path.join(shots, "uncovered.png"))
            raise AssertionError(
                "not drawn again after a window over it went away: the "
                "spider at %s (was %s), %s" % (
                    look.spider, now.spider,
                    "not white at %s" % stray[:3] if stray else
                    "the rest white"))
        time.sleep(0.05)


def ends_silently_with_status_0(player):
    # Ended in a frame or two; a busy machine may take seconds to get there.
    status, out, err = player.finish(timeout=10)
    assert (status, out, err) == (0, b"", b"")


@pytest.mark.needs("close")
def test_closing_the_window_ends_with_status_0(target, player):
    time.sleep(0.5)
    player.request_close()
    ends_silently_with_status_0(player)


@pytest.mark.needs("signals")
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_signals_end_with_status_0(target, player, sig):
    time.sleep(0.5)
    player.process.send_signal(sig)
    ends_silently_with_status_0(player)


def fails_with_one_line(status, out, err, words):
    assert status == 1
    assert out == b""
    lines = err.decode().splitlines()
    assert len(lines) == 1 and words in lines[0], err


@pytest.mark.needs("no display")
def test_without_a_display_it_fails_at_once_with_one_clear_line(target):
    for env in target.no_display_environments():
        started = time.monotonic()
        result = subprocess.run([target.game], env=env, capture_output=True,
                                timeout=10)
        assert time.monotonic() - started < 2
        fails_with_one_line(result.returncode, result.stdout, result.stderr,
                            "no display could be opened")


@pytest.mark.needs("lose display")
def test_losing_the_display_ends_the_game_within_a_second(target, player):
    time.sleep(0.5)
    target.lose_display()
    status, out, err = player.finish(timeout=1)
    fails_with_one_line(status, out, err, "connection to the display was lost")


@pytest.mark.needs("focus")
def test_a_key_released_elsewhere_is_not_held(target, player):
    """An arrow held while the window loses the focus and released there
    does not keep the spider moving when the focus returns."""
    time.sleep(0.2)
    with player.holding("Right"):
        time.sleep(0.3)
        player.focus_elsewhere()
        time.sleep(0.1)
    time.sleep(0.1)
    player.focus_back()
    time.sleep(0.2)
    first = stays_put(player)
    assert first[0] > 400, "the spider moved while held"


def still_steers(player):
    """The game runs on, and the spider still goes left when told."""
    assert player.process.poll() is None, "the game ended"
    steers_left(player)


def steers_left(player):
    time.sleep(0.3)
    start = centre(player)
    with player.holding("Left"):
        time.sleep(0.5)
    assert centre(player)[0] < start[0]


@pytest.mark.needs("keyboards")
def test_keymaps_and_focus_changing_while_an_arrow_is_held_break_nothing(
        target, player):
    """While an arrow is held, a second keyboard types (its keymap reaches
    the game, as on a layout switch) and the focus leaves and comes back
    with the arrow still down: the game keeps running and still steers."""
    with player.holding("Right"):
        for _ in range(3):
            player.type_on_another_keyboard("a")
            player.focus_elsewhere()
            time.sleep(0.1)
            player.focus_back()
            time.sleep(0.1)
    still_steers(player)


@pytest.mark.needs("console")
def test_the_console_stays_empty(target, player):
    """No log, warning or error in the browser's console while playing."""
    with player.holding("Right", "Down"):
        time.sleep(1)
    assert player.console() == []


@pytest.mark.needs("page")
def test_arrows_do_not_scroll_the_page_but_other_keys_still_do(target,
                                                               player):
    """On a page taller than the window, the arrows steer and leave the page
    where it is; the browser keeps every other key (here PageDown)."""
    player.make_page_taller()
    with player.holding("Down"):
        time.sleep(0.5)
    assert player.scrolled() == 0
    assert centre(player)[1] > 300, "the arrow steered"
    player.press("PageDown")
    time.sleep(0.3)
    assert player.scrolled() > 0


# Drags from the middle of the window in logical pixels, and the arrows
# they hold as steps of the spider per frame: the four axes, the diagonals,
# a drag just off a diagonal, and one inside the dead zone.
DRAGS = [((60, 0), (3, 0)), ((-60, 0), (-3, 0)), ((-50, 50), (-3, 3)),
         ((60, -55), (3, -3)), ((0, -60), (0, -3)), ((0, 60), (0, 3)),
         ((40, 40), (3, 3)), ((-45, -40), (-3, -3)), ((8, -6), (0, 0))]


@pytest.mark.needs("pointer")
def test_a_drag_holds_the_arrows_of_its_direction(target, player):
    """A finger, pen or mouse button held down and dragged toward any of
    the eight directions steers as the arrows of that direction would, 3 px
    a frame on each axis, a diagonal on both at once; within the dead zone
    nothing moves; lifted, it stops."""
    time.sleep(0.3)
    for (dx, dy), (step_x, step_y) in DRAGS:
        # A busy machine may pass a lift on late, so that the drag before
        # took the spider to an edge this one would be stopped by.
        with_room_ahead(player, step_x // STEP, step_y // STEP)
        start = centre(player)
        seen = []
        with player.dragging(dx, dy):
            if step_x or step_y:
                # Moving before the samples start: a busy machine may take
                # a while to pass the drag on.
                watch_until(player, lambda p: p != start, timeout=5)
            for sample in range(4):
                time.sleep(0.08)
                seen.append(centre(player))
        stopped = stays_put(player, edges=True)
        seen.append(stopped)
        moves = [(x - start[0], y - start[1]) for x, y in seen]
        for mx, my in moves:
            assert mx % 3 == 0 and my % 3 == 0, "off the 3 px grid: %s" % moves
            # Each axis goes its step's way and no other; a diagonal moves
            # as far on both axes.
            assert (mx * step_x >= 0 and my * step_y >= 0 and
                    (step_x != 0 or mx == 0) and (step_y != 0 or my == 0)), \
                "drag %s moved %s" % ((dx, dy), moves)
            at_an_edge = (start[0] + mx in (REACH[0], REACH[2]) or
                          start[1] + my in (REACH[1], REACH[3]))
            if step_x and step_y and not at_an_edge:
                assert abs(mx) == abs(my), "drag %s moved %s" % ((dx, dy),
                                                                 moves)
        if step_x or step_y:
            assert moves[-1] != (0, 0), "drag %s moved nothing" % ((dx, dy),)


@pytest.mark.needs("touch")
def test_the_page_keeps_still_under_a_finger(target, player, shots):
    """On a phone, drags, a double tap and a pinch neither scroll nor zoom
    the page, nothing is logged, and the hint names the drag."""
    time.sleep(0.3)
    for dx, dy in ((0, 200), (0, -200), (150, 0)):
        with player.dragging(dx, dy):
            time.sleep(0.1)
    player.double_tap()
    player.pinch()
    time.sleep(0.3)
    assert player.view() == [0, 0, 1]
    assert player.hint() == "Drag anywhere to steer."
    assert player.console() == []
    player.shot().save_png(os.path.join(shots, "field.png"))
    player.page_shot().save_png(os.path.join(shots, "page.png"))


@pytest.mark.needs("touch")
def test_only_the_first_finger_steers(target, player):
    """A second finger, down and dragged the other way while the first one
    steers, changes nothing; the first one's lift stops the spider."""
    time.sleep(0.3)
    start = centre(player)
    with player.dragging(-60, 0):
        time.sleep(0.1)
        player.second_finger_drags(120, -80)
        time.sleep(0.2)
        held = centre(player)
        time.sleep(0.2)
        later = centre(player)
    stopped = stays_put(player, edges=True)
    assert start[0] > held[0] and (held[0] > later[0] or later[0] == 25), \
        "still going left"
    assert start[1] == held[1] == later[1] == stopped[1], "never up"


@pytest.mark.needs("mouse")
def test_the_hint_names_the_arrows_without_a_touch_screen(target, player):
    assert player.hint() == "Arrow keys steer."


@pytest.mark.needs("one to one")
def test_the_field_is_drawn_one_to_one(target, player):
    """The canvas's backing store matches its box in device pixels, so the
    browser shows it unstretched, even at a fractional pixel ratio: across
    the field and the bars beside it every pixel is white or bar, never a
    blend of the two, and the spider's edge is one pixel of grey."""
    time.sleep(0.3)
    shot = player.shot()
    _, left, top, width, height = fit_field(shot.width, shot.height)
    rows = [[shot.at(x, top + height * k // 8) for x in range(shot.width)]
            for k in (1, 7)]
    columns = [[shot.at(left + width * k // 8, y) for y in range(shot.height)]
               for k in (1, 7)]
    # Of each pair, a line the fly is not on: its green, blended or not, is
    # the only colour with more green than red. It cannot be on both.
    for pair in (rows, columns):
        line = next(line for line in pair
                    if not any(g > r for r, g, _ in line))
        assert set(line) <= {WHITE, BAR}, \
            "blends at %s" % [i for i, p in enumerate(line)
                              if p not in (WHITE, BAR)]
    picture, scale = field(shot)
    # Down the spider's middle column, within its reach: the fly may be in
    # that column too, further away.
    x = round(400 * scale)
    reach = math.ceil((SPIDER_RADIUS + 2) * scale)
    greys = [y for y in range(round(300 * scale) - reach,
                              round(300 * scale) + reach)
             if picture.at(x, y) not in ((0, 0, 0), WHITE)]
    assert len(greys) <= 2, "grey edge pixels at %s" % greys


def plays(player):
    """The page's game steers: the spider goes right when told."""
    time.sleep(0.3)
    start = centre(player)
    with player.holding("Right"):
        time.sleep(0.3)
    assert centre(player)[0] > start[0], "the arrow steered"


@pytest.mark.needs("offline")
def test_it_installs_and_plays_offline(target, player):
    """The browser finds the page installable (where it says so); once its
    service worker runs, the page reloads and plays with the network off,
    and logs nothing."""
    if "installability" in target.can:
        assert player.installability_errors() == []
    player.wait_until_offline_ready()
    player.network(online=False)
    try:
        player.reload()
        plays(player)
        if "console" in target.can:
            assert player.console() == []
    finally:
        player.network(online=True)


# What a host of the page holds, the worker last.
SITE = ["index.html", "start.js", "zelvanor.js", "zelvanor.wasm",
        "zelvanor.svg", "zelvanor.webmanifest", "sw.js"]
# What the worker keeps: each file at its address in the page's folder,
# whose own address is the page's.
KEPT = [("", "index.html")] + [(name, name) for name in SITE[:-1]]


def upload(build, site, names):
    for name in names:
        shutil.copy(os.path.join(build, name), site)


def kept_by(build, address):
    """What the worker of the build in that folder keeps, served at that
    address, as player.kept() tells it: one cache, named after the build,
    holding the build's files."""
    with open(os.path.join(build, "sw.js")) as worker:
        found = re.search(r'const CACHE = "zelvanor " \+ '
                          r'self\.registration\.scope \+ " ([0-9a-f]+)";',
                          worker.read())
    assert found, "no cache name in %s/sw.js" % build
    files = {}
    for place, name in KEPT:
        with open(os.path.join(build, name), "rb") as kept:
            files[address + place] = hashlib.sha256(kept.read()).hexdigest()
    return {"zelvanor %s %s" % (address, found.group(1)): files}


def another_build(build, folder):
    """Another build of the page in folder: the build's files with a
    comment more in the page and a custom section more in the module,
    which the game ignores, and the worker written for them as the build
    writes it."""
    upload(build, folder, SITE)
    with open(os.path.join(folder, "index.html"), "a") as page:
        page.write("<!-- another build -->\n")
    name = b"another build"
    with open(os.path.join(folder, "zelvanor.wasm"), "ab") as module:
        module.write(bytes([0, 1 + len(name), len(name)]) + name)
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    subprocess.run(["cmake", "-DFOLDER=" + folder, "-DTEMPLATE=" +
                    os.path.join(root, "src", "platform", "web", "sw.js.in"),
                    "-P", os.path.join(root, "cmake", "service_worker.cmake")],
                   check=True)


@pytest.mark.needs("offline")
def test_an_update_is_kept_only_once_the_host_has_it_whole(target):
    """A host caught half uploaded, with the new build's worker and page
    beside the last build's module (as a cache in front of the host may
    also serve them): the new worker's install fails, and the page stays
    all the last build and plays. Once the host has the new build whole,
    the next visit installs it, and the load after that is all the new
    build, and plays, offline too."""
    site = target.site_of_its_own()
    upload(target.game, site, SITE)
    player = target.launch()
    player.wait_until_offline_ready()
    address = target.server.address
    last = kept_by(target.game, address)
    assert player.kept() == last
    with tempfile.TemporaryDirectory() as new:
        another_build(target.game, new)
        upload(new, site, ["sw.js", "index.html"])
        player.reload()
        assert player.look_for_update() == "redundant", \
            "the half-uploaded build was installed"
        player.reload()
        assert player.kept() == last, "the last build is not kept whole"
        plays(player)
        upload(new, site, SITE)
        # An update the browser began by itself on the last visit, with
        # the host half uploaded, may end failed after the upload; the
        # next look tries again.
        for _ in range(3):
            if player.look_for_update() != "redundant":
                break
        player.network(online=False)
        try:
            player.reload()
            assert player.kept() == kept_by(new, address), \
                "the new build is not kept whole"
            plays(player)
        finally:
            player.network(online=True)


# Hosts that answer one of the page's two addresses with a redirect to the
# other, and the address a visitor opens.
REDIRECTS = {"page to its folder": ({"index.html": "./"}, "index.html"),
             "folder to its page": ({"./": "index.html"}, "")}


@pytest.mark.needs("offline")
@pytest.mark.parametrize("redirect", sorted(REDIRECTS))
def test_a_page_the_host_redirects_plays_from_the_worker(target, redirect):
    """The host answers the address a visitor opens with a redirect to the
    page's other one: once the worker runs, the page opened there again
    plays from what the worker keeps, online and offline."""
    moved, page = REDIRECTS[redirect]
    upload(target.game, target.site_of_its_own(moved), SITE)
    player = target.launch(page=page)
    player.wait_until_offline_ready()
    player.revisit()
    plays(player)
    player.network(online=False)
    try:
        player.revisit()
        plays(player)
    finally:
        player.network(online=True)


@pytest.mark.needs("random keys")
def test_random_keys_of_every_kind_break_nothing(target, player):
    """2,000 presses and releases of random keys, modifiers included, within
    10 s; the game keeps running, stays steerable and prints nothing."""
    player.random_keys(2000, seconds=10, seed=2026)
    still_steers(player)
    player.request_close()
    ends_silently_with_status_0(player)


@pytest.mark.needs("memcheck")
def test_memcheck_finds_no_error(target, shots):
    """Five seconds of play under valgrind's memcheck, ended by closing the
    window: no error, no leak lost for good (bar the system libraries named
    in the suppressions)."""
    here = os.path.dirname(os.path.abspath(__file__))
    suppressions = os.path.join(here, "..", "sanitizers", "valgrind.supp")
    player = target.launch(wrapper=[
        "valgrind", "--error-exitcode=99", "--leak-check=full",
        "--num-callers=40",
        "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
        "--suppressions=" + suppressions])
    try:
        with player.holding("Right", "Down"):
            time.sleep(5)
        player.request_close()
        status, out, err = player.finish(timeout=60)
    finally:
        player.stop()
    report = err.decode()
    with open(os.path.join(shots, "memcheck.txt"), "w") as f:
        f.write(report)
    assert status == 0 and "ERROR SUMMARY: 0 errors" in report, report[-3000:]


@pytest.mark.needs("pad")
def test_a_pad_steers_like_the_arrows(target):
    """A pad plugged in before the game starts steers with its d-pad, 3 px
    a frame like the arrows, and stops when released; one plugged in while
    playing steers with its stick, diagonally too, but not from within the
    dead zone; pulling it out while it holds a direction stops the spider."""
    player = target.launch(pad=True)
    pad = player.pad
    try:
        time.sleep(0.3)
        assert centre(player) == (400, 300)
        # From the right edge, let go with most of the field ahead, so that
        # a busy machine has seconds to pass on the release.
        hold_until(player, "Right", lambda p: p[0] == 775, timeout=CROSSING)
        pad.set("L")
        seen = watch_until(player, lambda p: p[0] <= 595, timeout=PART_WAY)
        xs = [s.position[0] for s in seen]
        assert all((x - 400) % 3 == 0 for x in xs), "steps %s" % xs
        moves_one_step_a_frame([s for s in seen if s.position[0] < 775],
                               along=lambda p: -p[0])
        pad.set("")
        x, y = stays_put(player)
        assert y == 300

        # Pulled out, then plugged in again while playing.
        pad.set(None)
        time.sleep(0.3)
        pad.set("", stick=(0.3, 0.3))  # a thumb resting on it
        assert stays_put(player) == (x, y)
        pad.set("", stick=(-0.7, 0.7))
        seen = watch_until(player, lambda p: p[1] >= 420, timeout=PART_WAY)
        pad.set("", stick=(0, 0))
        # Down and left alike, until the bottom edge stops it.
        off = [s.position for s in seen
               if s.position[1] < 576 and x - s.position[0] != s.position[1] - y]
        assert not off, "off the diagonal from %s: %s" % ((x, y), off)
        x2, y2 = stays_put(player, edges=True)
        assert x2 < x and y2 > y

        # Pulled out while holding up: the spider stops.
        pad.set("U")
        watch_until(player, lambda p: p[1] < y2 - 30, timeout=PART_WAY)
        pad.set(None)
        x3, y3 = stays_put(player)
        assert x3 == x2 and 24 < y3 < y2 - 30
        if "console" in target.can:
            assert player.console() == []
    finally:
        player.stop()


@pytest.mark.needs("pad kinds")
@pytest.mark.parametrize("kind", ["directinput", "wine devices"])
def test_pads_of_other_kinds_steer(target, kind):
    """A pad of another kind than the target's own, met as a player's is
    (x_session.WINE_PAD_KINDS), plugged in before the game starts: its
    d-pad steers 3 px a frame, its stick at a diagonal moves both ways
    alike, and pulled out while held it stops the spider."""
    if kind not in target.pad_kinds:
        pytest.skip("no %s pad on %s" % (kind, target.name))
    player = target.launch(pad=kind)
    pad = player.pad
    try:
        time.sleep(0.3)
        assert centre(player) == (400, 300)
        pad.set("R")
        seen = watch_until(player, lambda p: p[0] >= 640, timeout=PART_WAY)
        xs = [s.position[0] for s in seen]
        assert all((x - 400) % 3 == 0 for x in xs), "steps %s" % xs
        moves_one_step_a_frame([s for s in seen if s.position[0] > 400],
                               along=lambda p: p[0])
        pad.set("")
        assert stays_put(player)[1] == 300

        # Down and left from the top right, so that a busy machine has
        # seconds to pass the pulling out on before an edge would stop it.
        with_room_ahead(player, -1, 1, room=1)
        x, y = centre(player)
        pad.set("", stick=(-0.7, 0.7))
        seen = watch_until(player, lambda p: p[1] >= y + 60, timeout=PART_WAY)
        # A pad may report one axis a frame before the other as the stick
        # moves, as Wine's bus driver does: one step apart at most, and from
        # there on both ways alike.
        ways = [(x - px, py - y) for px, py in (s.position for s in seen)
                if px < x and py > y]
        assert ways, "never down and left from %s: %s" % (
            (x, y), [s.position for s in seen])
        lag = ways[0][0] - ways[0][1]
        assert abs(lag) <= STEP and all(a - b == lag for a, b in ways), \
            "off the diagonal from %s: %s" % ((x, y), ways)
        # Pulled out while held, it stops short of the edges.
        pad.set(None)
        x2, y2 = stays_put(player)
        assert x2 < x and y2 > y
    finally:
        player.stop()


# The seconds without input after which the game lets the display sleep,
# shortened for the check from the five minutes it ships with.
SCREEN_IDLE = 3


def display_is(player, held):
    assert player.display_held() == held, (
        "the display is %s" % ("not held" if held else "still held"))


@pytest.mark.needs("screen wake")
def test_a_player_keeps_the_display_awake_for_a_while(target):
    """A pad is no activity to the system, so the game holds the display
    awake itself, as each target's system sees it: not while nobody has
    played yet; within about a second of a pad's d-pad being pressed, and
    for as long as it is held; and no longer once nobody has played for the
    idle delay."""
    # Written long, as a setting may be: the whole of it is read.
    player = target.launch(pad=True, screen_idle="%016d" % SCREEN_IDLE)
    pad = player.pad
    try:
        time.sleep(2)
        display_is(player, False)
        pad.set("R")
        eventually(lambda: display_is(player, True))
        time.sleep(SCREEN_IDLE + 1)
        display_is(player, True)
        pad.set("")
        let_go = time.monotonic()
        eventually(lambda: display_is(player, False), SCREEN_IDLE + 10)
        # The game may have seen the pad last a frame or so before.
        assert time.monotonic() - let_go > SCREEN_IDLE - 0.5
        if "console" in target.can:
            assert player.console() == []
    finally:
        player.stop()


@pytest.mark.needs("bad setting named")
def test_a_bad_idle_delay_is_named_in_one_line_and_play_goes_on(target):
    """An idle delay that is not whole seconds from 1 to a day is named
    once, on the standard error or in the browser's console, with the five
    minutes used instead; the game plays on, and says nothing more."""
    player = target.launch(screen_idle="5m")
    try:
        steers_left(player)
        if "console" in target.can:
            said = [entry["message"] for entry in player.console()]
        else:
            player.request_close()
            status, out, err = player.finish(timeout=10)
            assert (status, out) == (0, b"")
            said = err.decode().splitlines()
    finally:
        player.stop()
    # A console quotes what it was given, and may escape its quotes.
    assert len(said) == 1 and "5m" in said[0] and (
        "not whole seconds from 1 to 86400; the screen may sleep 300 "
        "seconds after the last input instead" in said[0]), said


@pytest.mark.needs("no xinput")
def test_without_xinput_it_starts_and_the_arrows_steer(target):
    """On a Windows with no XInput DLL at all the game still starts and
    plays by keyboard."""
    player = target.launch(no_xinput=True)
    try:
        still_steers(player)
    finally:
        player.stop()


@pytest.mark.needs("pad in the background")
def test_a_pad_steers_only_the_game_with_the_focus(target):
    """A pad pushed while another window has the focus does not steer, and
    a direction let go there is not held when the focus returns."""
    player = target.launch(pad=True)
    pad = player.pad
    try:
        time.sleep(0.3)
        pad.set("R")
        watch_until(player, lambda p: p[0] >= 460, timeout=PART_WAY)
        player.focus_elsewhere()
        time.sleep(0.2)
        pad.set("D")
        time.sleep(0.5)
        pad.set("")
        time.sleep(0.2)
        player.focus_back()
        x, y = stays_put(player)
        assert x >= 460 and y == 300, "steered from the background"
        pad.set("L")
        watch_until(player, lambda p: p[0] < x - 30, timeout=PART_WAY)
    finally:
        player.stop()


# Keys by their place on the keyboard (KeyboardEvent.code), the name the
# layout gives them, and the step they hold: W, A, S and D as on a US
# keyboard; a French keyboard's Z and Q sit where W and A do and steer, its
# W sits where Z does and steers nothing.
KEYS_BY_PLACE = [("KeyD", "d", (1, 0)), ("KeyS", "s", (0, 1)),
                 ("KeyA", "a", (-1, 0)), ("KeyW", "w", (0, -1)),
                 ("KeyW", "z", (0, -1)), ("KeyA", "q", (-1, 0)),
                 ("KeyZ", "w", (0, 0))]


def held_a_while(player, start, steers):
    """Keeps a key down until the spider has gone three steps from start,
    which a busy machine may take a while to show, or, for a key that
    steers nothing, for 0.3 s."""
    if steers:
        watch_until(player, lambda p: abs(p[0] - start[0]) +
                    abs(p[1] - start[1]) >= 9, timeout=PART_WAY)
    else:
        time.sleep(0.3)


def moving(player, way):
    """Whether the spider is going that way along x (way 1 or -1), by the
    first move seen within 2 s: a busy machine may draw few frames."""
    before = centre(player)[0]
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = centre(player)[0]
        if now != before:
            return (now - before) * way > 0
    return False


def with_room_ahead(player, way_x, way_y, room=1 / 2):
    """Takes the spider, where less than that part of the field (half,
    1.5 s of travel down it) lies ahead of it the way it is about to go
    (way_x and way_y each -1, 0 or 1), to the edges it would go away from:
    a busy machine then has seconds to pass on a release before the spider
    could reach an edge, where one never heard would stop it. Most steps
    go a few frames from near the middle and need no such trip."""
    x, y = centre(player)
    keys, edges = [], {}
    for axis, way, at, (low, high), names in (
            (0, way_x, x, (REACH[0], REACH[2]), ("Left", "Right")),
            (1, way_y, y, (REACH[1], REACH[3]), ("Up", "Down"))):
        ahead = high - at if way > 0 else at - low
        if way and ahead < (high - low) * room:
            keys.append(names[0] if way > 0 else names[1])
            edges[axis] = low if way > 0 else high
    if keys:
        held_until(player, player.holding(*keys),
                   lambda p: all(p[axis] == edge
                                 for axis, edge in edges.items()),
                   timeout=CROSSING)
        stays_put(player, edges=True)


@pytest.mark.needs("keys by place")
def test_w_a_s_d_steer_by_their_place_on_the_keyboard(target, player):
    """W, A, S and D hold up, left, down and right wherever the layout
    puts its letters, and add to the arrows: letting go of one of a
    letter and its arrow leaves the other holding."""
    time.sleep(0.3)
    for code, key, (way_x, way_y) in KEYS_BY_PLACE:
        if "keys by name" in target.can and key != code[-1].lower():
            continue  # keys sent by name, in a US layout alone
        with_room_ahead(player, way_x, way_y)
        start = centre(player)
        with player.holding_by_place(code, key):
            held_a_while(player, start, way_x or way_y)
        dx, dy = (a - b for a, b in zip(stays_put(player), start))
        assert (dx * way_x >= 0 and dy * way_y >= 0 and
                (way_x != 0 or dx == 0) and (way_y != 0 or dy == 0) and
                abs(dx) + abs(dy) >= (9 if way_x or way_y else 0)), \
            "%s (%r) moved %s" % (code, key, (dx, dy))
    # Where each key comes on a keyboard of its own, a new keyboard lets go
    # of the others' keys, as a focus lost would.
    if "keys by name" in target.can:
        return
    for arrow, code, key, way in (("Left", "KeyA", "a", -1),
                                  ("Right", "KeyD", "d", 1)):
        with_room_ahead(player, way, 0)
        with player.holding(arrow):
            with player.holding_by_place(code, key):
                time.sleep(0.1)
            assert moving(player, way), "%s let go of %s" % (code, arrow)
        stays_put(player)
        with_room_ahead(player, way, 0)
        with player.holding_by_place(code, key):
            player.press(arrow)
            assert moving(player, way), "%s let go of %s" % (arrow, code)
        stays_put(player)


@pytest.mark.needs("page policy")
def test_the_page_runs_only_its_own_scripts(target, player):
    """The page's policy is in force: the game plays under it and the
    console stays empty, and a script written into the page is refused,
    which the console reports, as it would any violation while playing."""
    time.sleep(0.2)
    start = centre(player)
    with player.holding("Right"):
        time.sleep(0.3)
    assert centre(player)[0] > start[0], "the arrow steered"
    assert player.console() == []
    assert not player.inline_script_runs(), "an inline script ran"
    # The report may reach the console a moment after the refusal.
    seen = []

    def refused():
        seen.extend(entry["message"] for entry in player.console())
        # Firefox writes the policy's name with hyphens.
        return any("Content Security Policy" in message.replace("-", " ")
                   for message in seen)
    until(refused, 3, "a violation reported in the console")


@pytest.mark.needs("accessible name")
def test_the_field_has_a_name_for_screen_readers(target, player):
    """The canvas is a picture with a name that says what it shows, not
    an unnamed canvas."""
    role, name = player.canvas_accessibility()
    assert role == "image" and "spider" in name and "fly" in name, \
        "canvas: %s %r" % (role, name)


def without(name):
    return lambda folder: os.remove(os.path.join(folder, name))


def cut_short(folder):
    """The module's header and the first half of the rest: no longer a
    module that compiles."""
    path = os.path.join(folder, "zelvanor.wasm")
    with open(path, "rb") as module:
        data = module.read()
    with open(path, "wb") as module:
        module.write(data[:len(data) // 2])


def unchanged(folder):
    pass


def without_webassembly(folder):
    """A page that first runs a script of its own origin (all its policy
    lets it run) taking WebAssembly away, as a browser without it."""
    with open(os.path.join(folder, "no_webassembly.js"), "w") as script:
        script.write("delete window.WebAssembly;\n")
    path = os.path.join(folder, "index.html")
    with open(path) as page:
        text = page.read()
    assert text.count("<head>") == 1
    with open(path, "w") as page:
        page.write(text.replace(
            "<head>", '<head>\n<script src="no_webassembly.js"></script>'))


COULD_NOT_LOAD = ("The game could not be loaded. Check the connection and "
                  "reload.")
NO_WEBASSEMBLY = "This browser cannot run the game: it has no WebAssembly."
# How the page is broken: its folder changed, and the files whose requests
# fail as without a network; and what it then says.
BROKEN_PAGES = {
    "module missing": (without("zelvanor.wasm"), (), COULD_NOT_LOAD),
    "script missing": (without("zelvanor.js"), (), COULD_NOT_LOAD),
    "module corrupt": (cut_short, (), COULD_NOT_LOAD),
    "module offline": (unchanged, ["zelvanor.wasm"], COULD_NOT_LOAD),
    "script offline": (unchanged, ["zelvanor.js"], COULD_NOT_LOAD),
    "no WebAssembly": (without_webassembly, (), NO_WEBASSEMBLY),
}


@pytest.mark.needs("page load")
@pytest.mark.parametrize("broken", sorted(BROKEN_PAGES))
def test_a_page_that_cannot_start_says_so(target, broken):
    """The module or its script not found, not reachable or not a module
    that compiles: the line under the field says so within a few seconds
    and stays so."""
    change, failing, message = BROKEN_PAGES[broken]
    with target.serving_a_copy(change, failing) as address:
        target.visit(address)
        assert target.hint_within(5, message) == message
        time.sleep(0.5)
        assert target.hint_within(0, message) == message


def until(condition, seconds, what):
    """Waits for condition() to hold, for several times what a quiet machine
    needs."""
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "not within %g s: %s" % (seconds,
                                                                  what)
        time.sleep(0.05)


def fitted_to_the_screen(player):
    """A shot of the whole screen that shows the field fitted to it, the
    spider whole in it and sharp at that scale, and its bars; the shot and
    the spider's place. The game may take a few frames to draw at the new
    size, and a busy machine, drawing a screen many times the window's
    size, many more."""
    deadline = time.monotonic() + 20
    while True:
        shot = player.screen_shot()
        scale, left, top, width, height = fit_field(shot.width, shot.height)
        picture = shot.crop(left, top, width, height)
        position = drawn_spider_centre(picture, scale)
        bars = [shot.at(x, y) for x, y in
                ((left // 2, shot.height // 2),
                 (shot.width - 1 - left // 2, shot.height // 2),
                 (shot.width // 2, top // 2),
                 (shot.width // 2, shot.height - 1 - top // 2))
                if not (left <= x < left + width and
                        top <= y < top + height)]
        corners = [picture.at(x, y) for x in (0, width - 1)
                   for y in (0, height - 1)]
        if (position is not None and set(bars) <= {BAR} and
                set(corners) == {WHITE}):
            return shot, position
        assert time.monotonic() < deadline, \
            "no fitted field on the screen: spider %s, bars %s, corners %s" \
            % (position, bars, corners)
        time.sleep(0.05)


def sharp_edges(shot, centre):
    """Whether the spider's row through its centre, in a shot of the
    fitted field, goes from black to white through at most one pixel of
    grey on either side, as a disc drawn at the screen's own scale does;
    a picture scaled after drawing blurs it over several. Only the
    spider's own edges count: the fly may cross the same row."""
    scale, left, top, width, height = fit_field(shot.width, shot.height)
    y = top + round(centre[1] * scale)
    middle = left + round(centre[0] * scale)
    for step in (-1, 1):
        x = middle
        while shot.at(x, y) == (0, 0, 0):
            x += step
        greys = 0
        while left <= x < left + width and shot.at(x, y) != WHITE:
            greys += 1
            x += step
        if greys > 1:
            return False
    return True


# The two ways to switch: the function key, and Alt with Enter.
FULLSCREEN_KEYS = [("F11",), ("Alt_L", "Return")]


@pytest.mark.needs("fullscreen")
def test_f11_and_alt_enter_fill_the_screen_and_give_the_window_back(
        target, shots):
    """F11, and Alt+Enter, give the game the whole screen, the field fitted
    to it, centred and sharp with dark bars beside it, and still steering;
    a focus lost there lets go of the keys as in a window. Pressed again,
    they give back the window at its former size and place."""
    with target.window_manager():
        player = target.launch()
        try:
            time.sleep(0.3)
            window = player.place()
            assert not player.fullscreen()
            for keys in FULLSCREEN_KEYS:
                name = "+".join(keys)
                player.press(*keys)
                screen = (0, 0) + player.screen_size()
                until(lambda: player.fullscreen() and
                      player.place() == screen, 10,
                      name + " fills the screen")
                shot, start = fitted_to_the_screen(player)
                shot.save_png(os.path.join(shots, name + ".png"))
                assert sharp_edges(shot, start), name + " is not sharp"

                # Still steering; the focus lost lets go of the key even
                # while it is still down, as in a window, and one let go
                # meanwhile is not held when the focus comes back.
                with player.holding("Right"):
                    time.sleep(0.3)
                    player.focus_elsewhere()
                    time.sleep(0.1)
                    if "seen without the focus" in target.can:
                        let_go = stays_put(player)
                time.sleep(0.1)
                player.focus_back()
                time.sleep(0.2)
                stopped = stays_put(player)
                if "seen without the focus" in target.can:
                    assert stopped == let_go
                assert stopped[0] > start[0] and stopped[1] == start[1]
                assert player.fullscreen(), "still fullscreen"

                player.press(*keys)
                until(lambda: not player.fullscreen() and
                      player.place() == window, 10, name + " gives it back")
                time.sleep(0.2)
                assert player.shot().width == target.window_size[0]
                assert centre(player) == stopped
        finally:
            player.stop()


@pytest.mark.needs("console of its own")
def test_a_console_of_its_own_closes(target):
    """Started as from Explorer, with a console of its own (Wine's
    console is then an X window of its own): that console is let go and
    closes, so no empty window stays beside the game's."""
    player = target.launch_with_a_console_of_its_own()
    try:
        deadline = time.monotonic() + 10
        while player.other_windows():
            assert time.monotonic() < deadline, \
                "still on the screen: %s" % player.other_windows()
            time.sleep(0.1)
        still_steers(player)
        player.request_close()
        status, _, _ = player.finish(timeout=10)
        assert status == 0
    finally:
        player.stop()


@pytest.mark.needs("terminal")
def test_ctrl_c_in_its_terminal_ends_it_with_status_0(target):
    """Started from a shell in a terminal, the game keeps that console:
    Ctrl+C there ends it, and the shell learns status 0."""
    player = target.launch_in_a_terminal()
    try:
        still_steers(player)
        player.type_ctrl_c()
        status, shown = player.finish(timeout=10)
        assert status == 0 and b"status 0" in shown, (status, shown)
    finally:
        player.stop()


def fitted_whole(player, width, height):
    """The window covers a screen of width x height with the field fitted
    to it: sharp at its scale, centred, dark bars beside it; the spider
    where it was."""
    shot = player.shot()
    assert (shot.width, shot.height) == (width, height)
    scale, left, top, field_width, field_height = fit_field(width, height)
    for x, y in ((left // 2, height // 2), (width - 1 - left // 2, height // 2),
                 (left, 0), (left + field_width - 1, height - 1)):
        assert shot.at(x, y) == (BAR if x < left or x >= left + field_width
                                 else WHITE), "at %s" % ((x, y),)
    picture, _ = field(shot)
    row = [picture.at(x, round(300 * scale)) for x in range(picture.width)]
    greys = [x for x, pixel in enumerate(row)
             if pixel not in ((0, 0, 0), WHITE)]
    assert len(greys) <= 2, "grey edge pixels at %s" % greys
    return shot


@pytest.mark.needs("borderless fullscreen")
@pytest.mark.parametrize("keys", ["F11", "alt+Return"])
def test_fullscreen_fits_the_field_and_toggles_back(target, shots, keys):
    """F11 or Alt+Enter: the window covers the screen, the field fitted to
    it; pressed again, the window is back at its size and place."""
    with target.on_a_screen(1920, 1080) as (width, height):
        player = target.launch()
        try:
            time.sleep(0.3)
            # Away from where it opened, within the screen, where a window
            # that went back there would be back by chance.
            x, y, w, h = player.placement()
            dx = 150 if x + w + 150 <= width else -min(150, x)
            dy = 100 if y + h + 100 <= height else -min(100, y)
            player.drag_by_the_caption(dx, dy)
            assert player.placed((x + dx, y + dy, w, h), timeout=10), \
                "not moved: %s" % (player.placement(),)
            windowed, client = player.placement(), player.client
            player.press(keys)
            assert player.placed((0, 0, width, height), timeout=10), \
                "not fullscreen: %s" % (player.placement(),)
            player.client = (0, 0, width, height)
            eventually(lambda: fitted_whole(player, width, height),
                       seconds=20).save_png(
                os.path.join(shots, "fullscreen.png"))
            assert centre(player) == (400, 300)
            # The arrows steer there too.
            with player.holding("Right"):
                time.sleep(0.3)
            x, y = stays_put(player)
            assert x > 400 and y == 300

            player.press(keys)
            assert player.placed(windowed, timeout=10), \
                "not back: %s, was %s" % (player.placement(), windowed)
            player.client = client

            def windowed_whole():
                shot = player.shot()
                assert (shot.width, shot.height) == target.window_size
                framed(player, "the game's picture not framed by the window's")
                return shot
            # Back at its size, a busy machine may show the window black
            # for a while before the game has drawn into it again.
            eventually(windowed_whole, seconds=20).save_png(
                os.path.join(shots, "windowed.png"))
            assert centre(player) == (x, y)
        finally:
            player.stop()


# The keys at W, A, S, D, Z and Q's places on a US keyboard, by X keycode,
# and the steps they hold: the same whichever layout prints on them (Z, Q,
# S and D steer a French keyboard, its W and A do not).
KEYS_AT_PLACES = [(40, (1, 0)), (39, (0, 1)), (38, (-1, 0)), (25, (0, -1)),
                  (52, (0, 0)), (24, (0, 0))]


@pytest.mark.needs("keyboard layouts")
def test_the_keys_at_w_a_s_d_steer_on_any_layout(target):
    """The keys where a US keyboard has W, A, S and D hold up, left, down
    and right, and add to the arrows: letting go of one of a letter and its
    arrow leaves the other holding. On a French keyboard, which prints Z, Q,
    S and D there and W and A elsewhere: a game that read letters rather
    than places would fail it, as it would not on a US one."""
    target.keyboard_layout("fr")
    player = target.launch()
    try:
        time.sleep(0.3)
        for keycode, (way_x, way_y) in KEYS_AT_PLACES:
            with_room_ahead(player, way_x, way_y)
            start = centre(player)
            with player.holding_keycodes(keycode):
                held_a_while(player, start, way_x or way_y)
            dx, dy = (a - b for a, b in zip(stays_put(player), start))
            assert (dx * way_x >= 0 and dy * way_y >= 0 and
                    (way_x != 0 or dx == 0) and (way_y != 0 or dy == 0) and
                    abs(dx) + abs(dy) >= (9 if way_x or way_y else 0)), \
                "keycode %d moved %s" % (keycode, (dx, dy))
        for arrow, keycode, way in (("Left", 38, -1), ("Right", 40, 1)):
            with_room_ahead(player, way, 0)
            with player.holding(arrow):
                with player.holding_keycodes(keycode):
                    time.sleep(0.1)
                assert moving(player, way), "%d let go of %s" % (keycode,
                                                                 arrow)
            stays_put(player)
            with_room_ahead(player, way, 0)
            with player.holding_keycodes(keycode):
                with player.holding(arrow):
                    time.sleep(0.1)
                assert moving(player, way), "%s let go of %d" % (arrow,
                                                                 keycode)
            stays_put(player)
    finally:
        player.stop()
        target.keyboard_layout("us")
