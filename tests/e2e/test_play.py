"""The checks a player makes, the same on every target: the window and its
starting picture, steering to the four edges, the fly's timing, closing,
and silence. The target is a fixture (conftest.py); a check that needs what
a target cannot do (signals under Wine, say) is skipped there.
"""

import os
import signal
import subprocess
import time

import pytest

from screenshot import (FLY_RADIUS, HEIGHT, SPIDER_RADIUS, WHITE, WIDTH,
                        disc_box, fit_field, fly_box, spider_box,
                        spider_centre)

BAR = (32, 32, 32)


def needs(target, what):
    if what not in target.can:
        pytest.skip("%s cannot be checked on %s" % (what, target.name))


def field(shot):
    """The playfield's part of a shot of the window, and its scale."""
    scale, left, top, width, height = fit_field(shot.width, shot.height)
    return shot.crop(left, top, width, height), scale


def whole_disc(picture):
    """False for a picture caught between the places a frame changed (the
    old spider wiped, the new one not yet drawn): the disc's box is then not
    square where no edge cuts it."""
    box = spider_box(picture)
    if box is None:
        return False
    left, top, right, bottom = box
    cut = (left == 0 or top == 0 or right == picture.width - 1 or
           bottom == picture.height - 1)
    return cut or right - left == bottom - top


def centre(player):
    """The spider's centre in field coordinates, from a whole picture."""
    for attempt in range(5):
        picture, scale = field(player.shot())
        if whole_disc(picture):
            break
    return spider_centre(picture, scale)


def test_window_and_starting_picture(target, player, shots):
    assert player.caption() == "Zelvanor"
    time.sleep(0.3)
    shot = player.shot()
    shot.save_png(os.path.join(shots, "start.png"))
    assert (shot.width, shot.height) == target.window_size
    if player.framed_by_the_system() is not None:
        assert player.framed_by_the_system(), "client area ends at the frame"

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
    row = [picture.at(x, round(300 * scale)) for x in range(w)]
    greys = [x for x, pixel in enumerate(row)
             if pixel not in ((0, 0, 0), WHITE)]
    assert len(greys) <= 2, "grey edge pixels at %s" % greys


def hold_until(player, key, arrived, timeout):
    """Holds a key until arrived(position) holds; the positions seen on the
    way, with the times they were seen."""
    seen = []
    with player.holding(key):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            position = centre(player)
            seen.append((time.monotonic(), position))
            if arrived(position):
                return seen
            time.sleep(0.03)
    raise AssertionError("holding %s never got there: %s" % (key, seen[-5:]))


def test_arrows_move_the_spider_three_pixels_a_frame_to_the_edges(player,
                                                                   shots):
    time.sleep(0.2)
    seen = hold_until(player, "Right", lambda p: p[0] == 775, timeout=8)
    # Every position on the way lies on the 3-pixel grid from 400.
    xs = [x for _, (x, _) in seen]
    assert all((x - 400) % 3 == 0 for x in xs), "steps %s" % xs
    # One step a frame at 60 frames a second: 180 pixels a second, measured
    # over the stretch where the spider was moving freely.
    moving = [(t, x) for t, (x, _) in seen if 400 < x < 775]
    (t0, x0), (t1, x1) = moving[0], moving[-1]
    if t1 - t0 > 0.8:
        assert 150 < (x1 - x0) / (t1 - t0) < 200, "px/s"
    time.sleep(0.3)
    assert centre(player) == (775, 300), "stays at the right edge"

    hold_until(player, "Down", lambda p: p[1] == 576, timeout=8)
    # Held further it stays, the disc's edge one pixel past the bottom.
    with player.holding("Down"):
        time.sleep(0.3)
    assert centre(player) == (775, 576)
    player.shot().save_png(os.path.join(shots, "bottom_right.png"))

    hold_until(player, "Left", lambda p: p[0] == 25, timeout=10)
    hold_until(player, "Up", lambda p: p[1] == 24, timeout=8)
    with player.holding("Up"):
        time.sleep(0.3)
    time.sleep(0.1)
    assert centre(player) == (25, 24)
    player.shot().save_png(os.path.join(shots, "top_left.png"))


def watch_fly(player, seconds):
    """(time since the window showed, fly box or None, picture, scale),
    about 20 a second."""
    seen = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        picture, scale = field(player.shot())
        seen.append((time.monotonic() - player.shown_at, fly_box(picture),
                     picture, scale))
        time.sleep(0.03)
    return seen


def test_the_fly_comes_and_goes(target, shots):
    # A fly that appears under the spider is caught before it is ever drawn;
    # then the first fly seen is a later one, so try a few runs.
    for attempt in range(3):
        player = target.launch()
        try:
            seen = watch_fly(player, 11)
        finally:
            player.stop()
        shown = [i for i, (_, box, _, _) in enumerate(seen) if box]
        if not shown or seen[shown[0]][0] > 3.3 or shown[0] == 0:
            continue
        first = shown[0]
        appeared, box, picture, scale = seen[first]
        picture.save_png(os.path.join(shots, "fly.png"))
        assert appeared > 0.9, "appeared after %.2f s" % appeared
        left, top, right, bottom = box
        if (0 < left and right < picture.width - 1 and 0 < top and
                bottom < picture.height - 1):
            across = 2 * FLY_RADIUS * scale
            assert across - 2 <= right - left + 1 <= across, "box %s" % (box,)
        gone = next((i for i in range(first, len(seen)) if seen[i][1] is None),
                    None)
        assert gone is not None, "the fly never escaped"
        # The stay lies between the shots either side of each change.
        shortest = seen[gone - 1][0] - seen[first][0]
        longest = seen[gone][0] - seen[first - 1][0]
        assert longest > 1.95 and shortest < 7.05, \
            "stayed %.2f to %.2f s" % (shortest, longest)
        return
    raise AssertionError("no fly appeared within 3 s in three runs")


def ends_silently_with_status_0(player):
    status, out, err = player.finish(timeout=3)
    assert (status, out, err) == (0, b"", b"")


def test_closing_the_window_ends_with_status_0(target, player):
    needs(target, "close")
    time.sleep(0.5)
    player.request_close()
    ends_silently_with_status_0(player)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_signals_end_with_status_0(target, player, sig):
    needs(target, "signals")
    time.sleep(0.5)
    player.process.send_signal(sig)
    ends_silently_with_status_0(player)


def fails_with_one_line(status, out, err, words):
    assert status == 1
    assert out == b""
    lines = err.decode().splitlines()
    assert len(lines) == 1 and words in lines[0], err


def test_without_a_display_it_fails_at_once_with_one_clear_line(target):
    needs(target, "no display")
    for env in target.no_display_environments():
        started = time.monotonic()
        result = subprocess.run([target.game], env=env, capture_output=True,
                                timeout=10)
        assert time.monotonic() - started < 2
        fails_with_one_line(result.returncode, result.stdout, result.stderr,
                            "no display could be opened")


def test_losing_the_display_ends_the_game_within_a_second(target, player):
    needs(target, "lose display")
    time.sleep(0.5)
    target.lose_display()
    status, out, err = player.finish(timeout=1)
    fails_with_one_line(status, out, err, "connection to the display was lost")


def test_a_key_released_elsewhere_is_not_held(target, player):
    """An arrow held while the window loses the focus and released there
    does not keep the spider moving when the focus returns."""
    needs(target, "focus")
    time.sleep(0.2)
    with player.holding("Right"):
        time.sleep(0.3)
        player.focus_elsewhere()
        time.sleep(0.1)
    time.sleep(0.1)
    player.focus_back()
    time.sleep(0.2)
    first = centre(player)
    time.sleep(0.5)
    assert first[0] > 400, "the spider moved while held"
    assert centre(player) == first, "still moving after focus returned"


def still_steers(player):
    """The game runs on, and the spider still goes left when told."""
    assert player.process.poll() is None, "the game ended"
    time.sleep(0.3)
    start = centre(player)
    with player.holding("Left"):
        time.sleep(0.5)
    assert centre(player)[0] < start[0]


def test_keymaps_and_focus_changing_while_an_arrow_is_held_break_nothing(
        target, player):
    """While an arrow is held, a second keyboard types (its keymap reaches
    the game, as on a layout switch) and the focus leaves and comes back
    with the arrow still down: the game keeps running and still steers."""
    needs(target, "keyboards")
    with player.holding("Right"):
        for attempt in range(3):
            player.type_on_another_keyboard("a")
            player.focus_elsewhere()
            time.sleep(0.1)
            player.focus_back()
            time.sleep(0.1)
    still_steers(player)


def test_the_console_stays_empty(target, player):
    """No log, warning or error in the browser's console while playing."""
    needs(target, "console")
    with player.holding("Right", "Down"):
        time.sleep(1)
    assert player.console() == []


def test_arrows_do_not_scroll_the_page_but_other_keys_still_do(target,
                                                               player):
    """On a page taller than the window, the arrows steer and leave the page
    where it is; the browser keeps every other key (here PageDown)."""
    needs(target, "page")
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
# Where the spider's centre stops at the field's edges.
REACH = (25, 24, 775, 576)


def test_a_held_pointer_steers_like_the_arrows(target, player):
    """A finger, pen or mouse button held down and dragged steers as the
    arrows of its direction would, 3 px a frame on each axis, a diagonal on
    both at once; within the dead zone nothing moves; lifted, it stops."""
    needs(target, "pointer")
    time.sleep(0.3)
    for (dx, dy), (step_x, step_y) in DRAGS:
        start = centre(player)
        seen = []
        with player.dragging(dx, dy):
            for sample in range(4):
                time.sleep(0.08)
                seen.append(centre(player))
        time.sleep(0.1)
        stopped = centre(player)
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
        time.sleep(0.3)
        assert centre(player) == stopped, "still moving after the lift"


def test_the_page_keeps_still_under_a_finger(target, player, shots):
    """On a phone, drags, a double tap and a pinch neither scroll nor zoom
    the page, nothing is logged, and the hint names the drag."""
    needs(target, "touch")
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


def test_only_the_first_finger_steers(target, player):
    """A second finger, down and dragged the other way while the first one
    steers, changes nothing; the first one's lift stops the spider."""
    needs(target, "touch")
    time.sleep(0.3)
    start = centre(player)
    with player.dragging(-60, 0):
        time.sleep(0.1)
        player.second_finger_drags(120, -80)
        time.sleep(0.2)
        held = centre(player)
        time.sleep(0.2)
        later = centre(player)
    time.sleep(0.1)
    stopped = centre(player)
    time.sleep(0.3)
    assert start[0] > held[0] and (held[0] > later[0] or later[0] == 25), \
        "still going left"
    assert start[1] == held[1] == later[1], "never up"
    assert centre(player) == stopped, "stopped when the first finger lifted"


def test_the_hint_names_the_arrows_without_a_touch_screen(target, player):
    needs(target, "mouse")
    assert player.hint() == "Arrow keys steer."


def test_the_field_is_drawn_one_to_one(target, player):
    """The canvas's backing store matches its box in device pixels, so the
    browser shows it unstretched, even at a fractional pixel ratio: across
    the field and the bars beside it every pixel is white or bar, never a
    blend of the two, and the spider's edge is one pixel of grey."""
    needs(target, "one to one")
    time.sleep(0.3)
    shot = player.shot()
    _, left, top, width, height = fit_field(shot.width, shot.height)
    row = [shot.at(x, top + height // 8) for x in range(shot.width)]
    column = [shot.at(left + width // 8, y) for y in range(shot.height)]
    for line in (row, column):
        assert set(line) <= {WHITE, BAR}, \
            "blends at %s" % [i for i, p in enumerate(line)
                              if p not in (WHITE, BAR)]
    picture, scale = field(shot)
    x = round(400 * scale)
    greys = [y for y in range(picture.height)
             if picture.at(x, y) not in ((0, 0, 0), WHITE)]
    assert len(greys) <= 2, "grey edge pixels at %s" % greys


def test_it_installs_and_plays_offline(target, player):
    """The browser finds the page installable; once its service worker
    runs, the page reloads and plays with the network off, and logs
    nothing."""
    needs(target, "offline")
    assert player.installability_errors() == []
    player.wait_until_offline_ready()
    player.network(online=False)
    try:
        player.reload()
        time.sleep(0.3)
        start = centre(player)
        with player.holding("Right"):
            time.sleep(0.3)
        assert centre(player)[0] > start[0], "the arrow steered"
        assert player.console() == []
    finally:
        player.network(online=True)


def test_random_keys_of_every_kind_break_nothing(target, player):
    """2,000 presses and releases of random keys, modifiers included, within
    10 s; the game keeps running, stays steerable and prints nothing."""
    needs(target, "random keys")
    player.random_keys(2000, seconds=10, seed=2026)
    still_steers(player)
    player.request_close()
    ends_silently_with_status_0(player)


def test_memcheck_finds_no_error(target, shots):
    """Five seconds of play under valgrind's memcheck, ended by closing the
    window: no error, no leak lost for good (bar the system libraries named
    in the suppressions)."""
    needs(target, "memcheck")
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
