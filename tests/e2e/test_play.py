"""The checks a player makes, the same on every target: the window and its
picture, steering by arrows, pointer, finger, letters and pads, the fly's
timing and its catch, closing, signals and silence, the display held awake,
fullscreen, and the web page's own (installing, updating, failing to
load). The target is a fixture (conftest.py); a check that needs what a
target cannot do (signals under Wine, say) is skipped there. The helpers
the checks share are modules of their own: picture_judges, frame_judges,
steering, catch_bot, endings, screen_wake and waiting.
"""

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

import pytest

from catch_bot import (catches_flies, first_fly_judged, watch_fly,
                       what_was_drawn)
from endings import ends_silently_with_status_0, fails_with_one_line
from frame_judges import moves_one_step_a_frame
from keyboards import LAYOUTS
from picture_judges import (BAR, bars_not_dark, centre, field,
                            fitted_to_the_screen, fitted_whole, framed,
                            settled_shot, sharp_edges, uncovered_whole)
from player import has
from screen_wake import a_player_keeps_the_display_awake
from screenshot import (HEIGHT, REACH, SPIDER_RADIUS, STEP, WHITE, WIDTH,
                        disc_box, fit_field, spider_box, spider_centre)
from steering import (CROSSING, PART_WAY, held_a_while, held_until,
                      hold_counted, hold_until, in_step, moving, plays,
                      stays_put, steers_left, still_steers, watch_until,
                      with_room_ahead)
from waiting import eventually, until


@pytest.mark.core
@pytest.mark.picture
@pytest.mark.smoke
def test_window_and_starting_picture(target, player, shots):
    assert player.caption() == "Zelvanor"
    shot = settled_shot(player, target.window_size)
    shot.save_png(os.path.join(shots, "start.png"))
    assert (shot.width, shot.height) == target.window_size
    if player.framed_by_the_system() is not None:
        # Wine paints its frame in the game's own thread, between frames: a
        # busy machine may show the field a while before the frame round it.
        eventually(lambda: framed(player, "client area ends at the frame"),
                   seconds=target.profile.settling)

    picture, scale = field(shot)
    if target.window_size == (round(WIDTH * target.scale),
                              round(HEIGHT * target.scale)):
        assert scale == pytest.approx(target.scale)
    bars = bars_not_dark(shot)
    assert not bars, "bars not dark: %s" % bars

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


@pytest.mark.core
@pytest.mark.pace
@pytest.mark.counts_frames
def test_arrows_move_the_spider_three_pixels_a_frame_to_the_edges(player,
                                                                   shots):
    time.sleep(0.2)
    asked = (player.frames_asked_between() if has(player, "frames asked")
             else None)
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


@pytest.mark.pointer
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


@pytest.mark.core
@pytest.mark.smoke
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


@pytest.mark.smoke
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


@pytest.mark.finger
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


@pytest.mark.finger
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


@pytest.mark.finger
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


@pytest.mark.picture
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


@pytest.mark.smoke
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


@pytest.mark.memcheck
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
        status, out, err = player.finish(
            timeout=target.profile.ending_under_memcheck)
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


@pytest.mark.needs("screen wake")
def test_a_player_keeps_the_display_awake_for_a_while(target):
    a_player_keeps_the_display_awake(target)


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
            status, out, err = player.finish(timeout=target.profile.ending)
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
# W and A sit where Z and Q do and steer nothing.
KEYS_BY_PLACE = [("KeyD", "d", (1, 0)), ("KeyS", "s", (0, 1)),
                 ("KeyA", "a", (-1, 0)), ("KeyW", "w", (0, -1)),
                 ("KeyW", "z", (0, -1)), ("KeyA", "q", (-1, 0)),
                 ("KeyZ", "w", (0, 0)), ("KeyQ", "a", (0, 0))]


@pytest.mark.needs("keys by place")
def test_w_a_s_d_steer_by_their_place_on_the_keyboard(target):
    """W, A, S and D hold up, left, down and right wherever the layout
    puts its letters, and add to the arrows: letting go of one of a letter
    and its arrow leaves the other holding. Where the target sends its
    letters in one layout (profiles.py), the keys that layout has: on a
    French keyboard, which prints Z, Q, S and D there and W and A
    elsewhere, a game that read letters rather than places fails, as it
    would not on a US one."""
    layout = target.profile.letters_layout
    with target.letters_laid_out():
        player = target.launch()
        try:
            time.sleep(0.3)
            for code, key, (way_x, way_y) in KEYS_BY_PLACE:
                if layout is not None and LAYOUTS[layout][code] != key:
                    continue  # not in the one layout its keys are sent in
                with_room_ahead(player, way_x, way_y)
                start = centre(player)
                with player.holding_by_place(code, key):
                    held_a_while(player, start, way_x or way_y)
                dx, dy = (a - b for a, b in zip(stays_put(player), start))
                assert (dx * way_x >= 0 and dy * way_y >= 0 and
                        (way_x != 0 or dx == 0) and
                        (way_y != 0 or dy == 0) and
                        abs(dx) + abs(dy) >= (9 if way_x or way_y else 0)), \
                    "%s (%r) moved %s" % (code, key, (dx, dy))
            # Where each key comes on a keyboard of its own, a new keyboard
            # lets go of the others' keys, as a focus lost would.
            if "keys by name" in target.can:
                return
            for arrow, code, way in (("Left", "KeyA", -1),
                                     ("Right", "KeyD", 1)):
                key = LAYOUTS[layout or "us"][code]
                with_room_ahead(player, way, 0)
                with player.holding(arrow):
                    with player.holding_by_place(code, key):
                        time.sleep(0.1)
                    assert moving(player, way), "%s let go of %s" % (code,
                                                                     arrow)
                stays_put(player)
                with_room_ahead(player, way, 0)
                with player.holding_by_place(code, key):
                    with player.holding(arrow):
                        time.sleep(0.1)
                    assert moving(player, way), "%s let go of %s" % (arrow,
                                                                     code)
                stays_put(player)
        finally:
            player.stop()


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


# The two ways to switch: the function key, and Alt with Enter.
FULLSCREEN_KEYS = [("F11",), ("Alt_L", "Return")]


@pytest.mark.fullscreen
@pytest.mark.needs("fullscreen")
def test_f11_and_alt_enter_fill_the_screen_and_give_the_window_back(
        target, shots):
    """F11, and Alt+Enter, give the game the whole screen, the field fitted
    to it, centred and sharp with dark bars beside it, the spider where it
    was and still steering; a focus lost there lets go of the keys as in a
    window. Pressed again, they give back the window at its former size
    and place, its picture framed by the window's where the system frames
    it, the spider where it was. Where the window has a caption it is moved
    by it first, so that a window gone back where it opened would not be
    back by chance."""
    with target.fullscreen_screen():
        player = target.launch()
        try:
            time.sleep(0.3)
            where = centre(player)
            if "caption" in target.can:
                # Away from where it opened, within the screen.
                x, y, w, h = player.place()
                width, height = player.screen_size()
                dx = 150 if x + w + 150 <= width else -min(150, x)
                dy = 100 if y + h + 100 <= height else -min(100, y)
                player.drag_by_the_caption(dx, dy)
                until(lambda: player.place() == (x + dx, y + dy, w, h), 10,
                      "moved by its caption")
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
                eventually(lambda: fitted_whole(player, *screen[2:]),
                           seconds=target.profile.settling)
                assert start == where, "the spider moved: %s" % (start,)

                # Still steering; the focus lost lets go of the key even
                # while it is still down, as in a window, and one let go
                # meanwhile is not held when the focus comes back.
                with player.holding("Right"):
                    time.sleep(0.3)
                    if "focus" in target.can:
                        player.focus_elsewhere()
                        time.sleep(0.1)
                        if "seen without the focus" in target.can:
                            let_go = stays_put(player)
                if "focus" in target.can:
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

                def windowed_whole():
                    shot = player.shot()
                    assert (shot.width, shot.height) == target.window_size
                    if player.framed_by_the_system() is not None:
                        framed(player, "the game's picture not framed by "
                               "the window's")
                    return shot
                # Back at its size, a busy machine may show the window
                # black for a while before the game has drawn into it
                # again.
                eventually(windowed_whole,
                           seconds=target.profile.settling).save_png(
                    os.path.join(shots, name + " windowed.png"))
                assert centre(player) == stopped
                where = stopped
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
        status, _, _ = player.finish(timeout=target.profile.ending)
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
        status, shown = player.finish(timeout=target.profile.ending)
        assert status == 0 and b"status 0" in shown, (status, shown)
    finally:
        player.stop()
