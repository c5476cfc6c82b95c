"""What a player sees of the game on the two biggest Wayland desktops, each
compositor nested in a private X server (desktop_session.py): on GNOME, the
title bar the game draws itself (GNOME draws none for Wayland windows), its
close button ending the game silently, the window maximized with the field
fitted and dark bars, and the display held awake through the desktop's
screensaver service; on KDE, at a fractional scale of 1.5, the field drawn
at exactly that scale, and Alt+F4 ending the game silently. On both, a held
arrow steers one step in each frame, at the reference loop's pace. The
helpers are the same modules test_play.py uses.
"""

import math
import os
import time

import pytest

from desktop_session import content_box
from endings import ends_silently_with_status_0
from frame_judges import frames_held
from picture_judges import centre, field, fitted_whole
from screen_wake import a_player_keeps_the_display_awake
from screenshot import BLACK, SPIDER_RADIUS
from steering import hold_until, stays_put
from waiting import eventually, until


def light(pixel):
    return sum(pixel) > 3 * 150


def title_bar(shot, box):
    """The title bar right above the window's content, as wide as it: rows
    mostly of one colour, not the field's white, the caption written in light
    letters in its middle, the buttons at its right end. (top, height, the
    close button's glyph as (left, top, right, bottom)); fails where there
    is none."""
    assert box is not None, "the game's window is not on the output"
    left, top, width, _ = box
    colour = shot.at(left + width // 8, top - 1)
    assert colour != (255, 255, 255), "white right above the field"

    def bar_row(y):
        same = sum(shot.at(x, y) == colour for x in range(left, left + width))
        return same >= width // 2
    height = 0
    while top - height - 1 >= 0 and bar_row(top - height - 1):
        height += 1
    assert 16 <= height <= 64, \
        "no title bar above the window: %d rows of %s" % (height, colour)
    band_top = top - height
    # Columns with light pixels in them, in runs: the caption's letters and
    # the buttons' glyphs.
    columns = [x for x in range(left, left + width)
               if any(light(shot.at(x, y))
                      for y in range(band_top, top))]
    assert columns, "nothing written in the title bar"
    middle = [x for x in columns if abs(x - (left + width // 2)) < width // 8]
    assert middle, "no caption in the middle of the title bar"
    runs = [[columns[0], columns[0]]]
    for x in columns[1:]:
        if x - runs[-1][1] <= 2:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    glyph_left, glyph_right = runs[-1]
    assert left + width - glyph_right <= 48, \
        "no button at the title bar's right end: %s" % runs[-3:]
    rows = [y for y in range(band_top, top)
            if any(light(shot.at(x, y))
                   for x in range(glyph_left, glyph_right + 1))]
    return band_top, height, (glyph_left, rows[0], glyph_right, rows[-1])


def crossed(shot, glyph):
    """Whether the glyph is an X: light near both ends of its top and
    bottom rows, and only near the middle of its middle row."""
    left, top, right, bottom = glyph
    size = right - left + 1
    if not 6 <= size <= 32 or abs((bottom - top + 1) - size) > 2:
        return False

    def lit(y):
        return [x - left for x in range(left, right + 1)
                if light(shot.at(x, y))]
    quarter = max(1, size // 4)
    middle = lit((top + bottom) // 2)
    return (all(min(lit(y)) < quarter and max(lit(y)) >= size - quarter
                for y in (top, bottom)) and bool(middle) and
            all(abs(x - (size - 1) / 2) <= quarter for x in middle))


@pytest.mark.needs("title bar")
def test_the_window_has_a_title_bar_with_a_close_button(target, player,
                                                        shots):
    """GNOME draws no title bars for Wayland windows: the game draws its
    own (libdecor), with the caption and a close button."""
    time.sleep(0.3)
    shot = player.screen_shot()
    shot.save_png(os.path.join(shots, "desktop.png"))
    box = content_box(shot)
    assert box is not None and box[2:] == target.window_size, box
    _, _, glyph = title_bar(shot, box)
    assert crossed(shot, glyph), "the last button is no close button: %s" % (
        glyph,)


@pytest.mark.counts_frames
def test_a_held_arrow_steers(target, player):
    """The compositor's keyboard, fed real key events, steers the spider
    while the arrow is held, one step in each frame the game sends the
    compositor, and it stops when let go."""
    time.sleep(0.2)
    assert centre(player) == (400, 300)
    picture, scale = field(player.shot())
    middle = picture.at(round(400 * scale), round(300 * scale))
    assert middle == BLACK, "the spider is %s at its centre, not black" % (
        middle,)
    # Each arrow is let go as soon as it has steered, from an edge with the
    # whole field ahead, so that a busy machine has seconds to pass the
    # release on before the spider could reach the other edge: a nested
    # compositor's screenshots and keys are slow there.
    frames_held(player, (-1, 0), lambda: hold_until(
        player, "Left", lambda p: p[0] == 25, timeout=15))
    seen = hold_until(player, "Right", lambda p: p[0] >= 31, timeout=10)
    x, y = stays_put(player, last=seen[-1])
    assert x >= 31 and y == 300
    frames_held(player, (0, 1), lambda: hold_until(
        player, "Down", lambda p: p[1] == 576, timeout=10))
    seen = hold_until(player, "Up", lambda p: p[1] <= 570, timeout=10)
    x2, y2 = stays_put(player, last=seen[-1])
    assert x2 == x and y2 <= 570


@pytest.mark.needs("title bar")
def test_maximized_it_shows_the_field_whole_with_bars(target, player,
                                                      shots):
    """A double click on the title bar maximizes the window: its content
    fills the output below the title bar, the field fitted to it, sharp,
    with dark bars beside it, the spider where it was."""
    time.sleep(0.2)
    hold_until(player, "Right", lambda p: p[0] >= 406, timeout=10)
    where = stays_put(player)
    shot = player.screen_shot()
    box = content_box(shot)
    band_top, height, _ = title_bar(shot, box)
    player.click(box[0] + box[2] // 4, band_top + height // 2, count=2)
    width, output_height = target.output
    filled = (0, height, width, output_height - height)
    until(lambda: content_box(player.screen_shot()) == filled, 15,
          "the window fills the output below its title bar")
    player.place()
    eventually(lambda: fitted_whole(player, *filled[2:]),
               seconds=target.profile.settling)
    player.screen_shot().save_png(os.path.join(shots, "maximized.png"))
    assert centre(player) == where
    title_bar(player.screen_shot(), filled)


@pytest.mark.needs("title bar")
def test_the_close_button_ends_the_game_silently_with_status_0(target,
                                                               player):
    time.sleep(0.5)
    shot = player.screen_shot()
    _, _, (left, top, right, bottom) = title_bar(shot, content_box(shot))
    player.click((left + right) // 2, (top + bottom) // 2)
    ends_silently_with_status_0(player)


@pytest.mark.needs("close keys")
def test_alt_f4_ends_the_game_silently_with_status_0(target, player):
    """The desktop's own shortcut for closing a window."""
    time.sleep(0.5)
    player.press("alt+F4")
    ends_silently_with_status_0(player)


# Played on GNOME too, whose compositor has no idle inhibitor of its own.
@pytest.mark.needs("screen wake")
def test_a_player_keeps_the_display_awake_for_a_while(target):
    a_player_keeps_the_display_awake(target)


def ideal_disc(x, y, radius):
    """The grey of the pixel at (x, y) in a white field with a black disc of
    that radius, centred at the origin, drawn at the physical resolution:
    black inside, white outside, and between them a band one pixel wide
    whose grey is the part of the pixel the disc covers."""
    covered = min(1, max(0, radius + 0.5 - math.hypot(x + 0.5, y + 0.5)))
    return int(255 - 255 * covered + 0.5)


@pytest.mark.needs("fractional scale")
def test_the_field_is_drawn_at_exactly_the_fractional_scale(target, player,
                                                             shots):
    """At a scale of 1.5 the window's content is 1200x900 physical pixels
    and the spider is a disc 75 pixels across, each of its pixels and those
    around it the grey a disc drawn at 1.5 has, with its one-pixel edge: not
    a picture drawn at 2 and scaled down by the compositor, nor one drawn at
    1 and scaled up."""
    scale = target.scale
    middle_x, middle_y = 400 * scale, 300 * scale
    radius = SPIDER_RADIUS * scale
    reach = math.ceil(radius) + 3
    # Before the fly comes near the spider, or once it has gone again.
    deadline = time.monotonic() + 15
    while True:
        shot = player.shot()
        assert (shot.width, shot.height) == target.window_size
        around = [(x, y) for y in range(int(middle_y) - reach,
                                        int(middle_y) + reach)
                  for x in range(int(middle_x) - reach, int(middle_x) + reach)]
        if all(len(set(shot.at(x, y))) == 1 for x, y in around):
            break
        assert time.monotonic() < deadline, "the fly stays by the spider"
        time.sleep(0.2)
    shot.save_png(os.path.join(shots, "start.png"))
    player.screen_shot().save_png(os.path.join(shots, "output.png"))
    wrong = [(x, y, shot.at(x, y)[0],
              ideal_disc(x - middle_x, y - middle_y, radius))
             for x, y in around
             if abs(shot.at(x, y)[0] - ideal_disc(x - middle_x, y - middle_y,
                                                  radius)) >
             target.profile.grey_slack]
    assert not wrong, "%d pixels off the disc drawn at %g, first %s" % (
        len(wrong), scale, wrong[:5])
    # Across its middle row, the disc covers 75 pixels' worth: counted
    # within the spider's reach, as the fly may be in the same row further
    # away.
    covered = sum(255 - shot.at(x, int(middle_y))[0]
                  for x in range(int(middle_x) - reach,
                                 int(middle_x) + reach)) / 255
    assert abs(covered - 2 * radius) <= 0.5, "%.2f pixels across" % covered
