"""The target a run of the player checks plays against, given on the command
line: pytest test_play.py --target x11 --game build/debug/zelvanor
--shots DIR. One fixture per kind of target knows how to start the game,
read its pixels, press keys and close it; the checks are the same for all.
"""

import os

import pytest

from desktop_session import desktop_target
from profiles import PROFILES
from wayland_session import wayland_target
from web_session import web_target
from x_session import x11_target

# The adapter of each kind of target (profiles.profile.adapter): the
# Windows program under Wine is played on an X server as the Linux one is.
ADAPTERS = {
    "x11": x11_target,
    "wine": lambda game, wine_prefix, **options: x11_target(
        game, wine_prefix=wine_prefix, **options),
    "wayland": wayland_target,
    "desktop": desktop_target,
    "web": web_target,
}


def made(name, options):
    """The target of that name, as its profile says to make it."""
    chosen = PROFILES[name]
    extra = {"wine_prefix": options.wine_prefix} if chosen.adapter == "wine" \
        else {}
    return ADAPTERS[chosen.adapter](options.game, profile=chosen,
                                    **extra, **chosen.options)


# A variant of a base target exists for what differs there: the picture at
# its scale or in the size it is given, the pointer mapped through that
# scale or fit, the frame-rate cap, the finger. It plays the checks that
# show that, and leaves the rest to its base. (The fly is drawn as the
# spider is, by the same code at the same scale; its timing is the base's.)
PICTURE = {"test_window_and_starting_picture",
           "test_the_field_is_drawn_one_to_one"}
POINTER = {"test_a_held_pointer_steers_like_the_arrows"}
CORE = {"test_window_and_starting_picture",
        "test_arrows_move_the_spider_three_pixels_a_frame_to_the_edges",
        "test_closing_the_window_ends_with_status_0"}
VARIANTS = {
    # The same code as the x86-64 program's, on another CPU: that it starts,
    # draws, steers, ends and keeps quiet there. Speed is the emulator's.
    "x11-arm64": ("x11", CORE),
    "wayland-arm64": ("wayland", CORE),
    "x11-scaled": ("x11", PICTURE | POINTER),
    "x11-tiled": ("x11", PICTURE | POINTER),
    "wayland-scaled": ("wayland", PICTURE | POINTER),
    "wayland-tiled": ("wayland", PICTURE | POINTER),
    # Windows scales a window for its DPI, and so its fullscreen too.
    "wine-scaled": ("wine", PICTURE | POINTER | {
        "test_f11_and_alt_enter_fill_the_screen_and_give_the_window_back"}),
    "web-scaled": ("web", PICTURE | POINTER),
    "web-fitted": ("web", PICTURE | POINTER),
    # Frames as fast as the browser makes them: still 60 steps a second.
    "web-unlimited": ("web", {
        "test_arrows_move_the_spider_three_pixels_a_frame_to_the_edges"}),
    "web-phone": ("web", PICTURE | POINTER | {
        "test_a_drag_holds_the_arrows_of_its_direction",
        "test_the_page_keeps_still_under_a_finger",
        "test_only_the_first_finger_steers"}),
}


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "needs(what): a check of what not every target can do")
    config.addinivalue_line(
        "markers", "counts_frames: the game's frames are counted from "
        "outside (frame_count.py), on the desktops")


def pytest_addoption(parser):
    parser.addoption("--target", choices=sorted(PROFILES), required=True)
    parser.addoption("--game", required=True)
    parser.addoption("--shots", required=True)
    parser.addoption("--wine-prefix")


class options:
    def __init__(self, config):
        self.name = config.getoption("--target")
        self.game = os.path.abspath(config.getoption("--game"))
        self.wine_prefix = config.getoption("--wine-prefix")


@pytest.fixture
def target(request):
    """The target's display server, started for this check alone."""
    chosen = options(request.config)
    base, keeps = VARIANTS.get(chosen.name, (None, None))
    if keeps is not None and request.node.originalname not in keeps:
        pytest.skip("played on %s" % base)
    target = made(chosen.name, chosen)
    target.name = chosen.name
    target.window_size = target.profile.window_size
    # Skipped before its display server or browser starts, not after.
    for mark in request.node.iter_markers("needs"):
        for what in mark.args:
            if what not in target.can:
                pytest.skip("%s cannot be checked on %s" % (what, chosen.name))
    with target.session():
        yield target


@pytest.fixture
def player(request, target):
    """The game running on the target, as a player has it in front of them.
    For a check marked counts_frames, its frames are counted from outside,
    as the display server is given them; the page counts its own."""
    counting = (request.node.get_closest_marker("counts_frames") is not None
                and not isinstance(target, web_target))
    started = (target.launch(counting_frames=True) if counting else
               target.launch())
    try:
        yield started
    finally:
        started.stop()


@pytest.fixture
def shots(request):
    """Where a check leaves the screenshots it took, to be looked at."""
    folder = os.path.join(request.config.getoption("--shots"),
                          request.config.getoption("--target"),
                          request.node.name)
    os.makedirs(folder, exist_ok=True)
    return folder
