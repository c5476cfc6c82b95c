"""Judgements of the game's frames while an arrow is held: one step in each
frame delivered, by sightings of the spider against the count of frames;
and, where its frames are counted from outside (frame_count.py), one step
in every frame shown, as many frames as the reference loop beside it shows,
and one picture a display period by when each reached the server."""

from player import has
from screenshot import STEP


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


def one_step_in_every_frame(frames, way, profile):
    """frames: the game's frames while an arrow was held, counted from
    outside (frame_count.py); way: the arrow's direction, (1, 0) for right.
    Between the first frame in which the spider moved and the last (each
    of which may leave or reach an edge, where the field cuts the disc's
    box), each moved it exactly one step along way: two steps in one
    frame, or a frame without a step, is a fault of the game whatever the
    machine's speed. profile: the target's (profiles.py). The stretch."""
    moved = [i for i, shown in enumerate(frames)
             if shown.step not in (None, (0, 0))]
    assert moved, "the spider moved in none of the %d frames" % len(frames)
    stretch = frames[moved[0] + 1:moved[-1]]
    # A frame the game repainted whole tells no step (profiles.profile.
    # told_frames_repainted).
    told = [shown for shown in stretch if shown.step is not None]
    fewest = (profile.told_frames
              if all(shown.step is not None for shown in frames) else
              profile.told_frames_repainted)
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
    if player.frames() is None or not has(player, "frames counted"):
        return hold()
    before = len(player.frame_log(way)[0])
    seen = hold()
    frames, reference = player.frame_log(way)
    stretch = one_step_in_every_frame(frames[before:], way, player.profile)
    if reference is not None:
        keeps_pace(stretch, reference, player.profile.pace_slack)
        one_picture_a_period(stretch, reference)
    return seen
