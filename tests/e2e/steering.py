"""Steering the spider as a player does and watching it go: sightings of
it (where, when, and in which frames), holding keys, a pointer or a pad
until it gets somewhere, its coming to rest once let go, and room ahead of
it before a hold."""

import contextlib
import time
import typing

from frame_judges import frames_held
from picture_judges import centre, field
from player import has
from screenshot import REACH, SPIDER_RADIUS, STEP, drawn_spider_centre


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
    if row is not None and has(player, "band shots"):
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


# The seconds a hold may take to cross the field, and to go part of the way:
# several times what 60 frames a second need, as a busy machine may give
# the game (or the browser the page) a fraction of them.
CROSSING = 20


PART_WAY = 10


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


def plays(player):
    """The page's game steers: the spider goes right when told."""
    time.sleep(0.3)
    start = centre(player)
    with player.holding("Right"):
        time.sleep(0.3)
    assert centre(player)[0] > start[0], "the arrow steered"
