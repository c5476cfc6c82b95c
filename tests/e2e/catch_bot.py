"""The fly, watched and caught as a player would: sightings of it from
the start of a run, the first fly's timing judged, and a bot that steers
onto the flies that come, one arrow at a time, and judges each catch and
each fly's return."""

import collections
import math
import os
import time
import types
import typing

from picture_judges import field, look_at_field
from screenshot import (APART, FLY_RADIUS, REACH, STEP, fly_box, green_box)
from steering import CROSSING, PART_WAY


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


# The seconds two catches may take: a fly may escape before the spider
# gets there, and a busy machine gives the game few frames.
CATCHING = 180


# More than a caught fly's longest absence, 3 s, for the shots either side
# of it to tell, on a busy machine.
ROOM = 0.25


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
