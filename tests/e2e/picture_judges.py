"""Judgements of the game's picture: the field's part of a shot and its
scale, the spider's centre once drawn whole, the picture settled at the
window's size, the dark bars beside a fitted field, its sharp edges, the
field fitted to a screen, a look at the spider and the fly with their
colours and the catch's frame judged, and the field drawn again whole once
a window over it has gone."""

import math
import os
import time
import typing

from player import has
from screenshot import (APART, BLACK, FLY_GREEN, FLY_RADIUS, HEIGHT,
                        SPIDER_RADIUS, STEP, WHITE, WIDTH,
                        drawn_spider_centre, fit_field, fly_box, fly_centre,
                        spider_beside, spider_box, spider_centre, strays)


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


def settled_shot(player, size):
    """A shot of the window once the game has drawn the whole spider where
    it starts, at the window's size: a busy machine may take a while to
    draw the first frames, or to draw them again at the size the window
    system gave. The last shot, for the checks to judge, where it never
    does within the target's settling time (profiles.py)."""
    deadline = time.monotonic() + player.profile.settling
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


def bars_not_dark(shot):
    """The middles of the bars beside or above and below the field fitted
    into a shot, where its aspect differs from the field's, that are not
    the bars' dark grey, never white: ((x, y), colour) of each."""
    _, left, top, width, height = fit_field(shot.width, shot.height)
    middles = ((left // 2, shot.height // 2),
               (shot.width - 1 - left // 2, shot.height // 2),
               (shot.width // 2, top // 2),
               (shot.width // 2, shot.height - 1 - top // 2))
    return [((x, y), shot.at(x, y)) for x, y in middles
            if not (left <= x < left + width and top <= y < top + height)
            and shot.at(x, y) != BAR]


def fitted_to_the_screen(player):
    """A shot of the whole screen that shows the field fitted to it, the
    spider whole in it and sharp at that scale, and its bars; the shot and
    the spider's place. The game may take a few frames to draw at the new
    size, and a busy machine, drawing a screen many times the window's
    size, many more: the target's settling time (profiles.py)."""
    deadline = time.monotonic() + player.profile.settling
    while True:
        shot = player.screen_shot()
        scale, left, top, width, height = fit_field(shot.width, shot.height)
        picture = shot.crop(left, top, width, height)
        position = drawn_spider_centre(picture, scale)
        bars = bars_not_dark(shot)
        corners = [picture.at(x, y) for x in (0, width - 1)
                   for y in (0, height - 1)]
        if (position is not None and not bars and
                set(corners) == {WHITE}):
            return shot, position
        assert time.monotonic() < deadline, \
            "no fitted field on the screen: spider %s, bars not dark %s, " \
            "corners %s" \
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


def fitted_whole(player, width, height):
    """The window covers a screen of width x height with the field fitted
    to it: sharp at its scale, centred, dark bars beside it; the spider
    where it was."""
    shot = player.shot()
    assert (shot.width, shot.height) == (width, height)
    scale, left, top, field_width, field_height = fit_field(width, height)
    bars = bars_not_dark(shot)
    assert not bars, "bars not dark: %s" % bars
    # The field's own edges, and its sides where there are no bars beside
    # it, white.
    for x, y in ((left // 2, height // 2), (width - 1 - left // 2, height // 2),
                 (left, 0), (left + field_width - 1, height - 1)):
        if left <= x < left + field_width:
            assert shot.at(x, y) == WHITE, "at %s" % ((x, y),)
    picture, _ = field(shot)
    row = [picture.at(x, round(300 * scale)) for x in range(picture.width)]
    greys = [x for x, pixel in enumerate(row)
             if pixel not in ((0, 0, 0), WHITE)]
    assert len(greys) <= 2, "grey edge pixels at %s" % greys
    return shot


# Room about the discs in a look at part of the field: what the spider
# goes in a tenth of a second, the longest a busy machine is likely to
# hold up a look.
ABOUT = 20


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
            has(player, "part shots")):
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
