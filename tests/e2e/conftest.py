"""The target a run of the player checks plays against, given on the command
line: pytest test_play.py --target x11 --game build/debug/zelvanor
--shots DIR. Each target is made by its adapter as its profile says
(profiles.py); the fixtures start its display server or browser, the game
on it, and a folder for its shots; a check the target's profile does not
play (by its marks) or that needs what the target cannot do is skipped,
and a check no target plays fails the run at collection.
"""

import os
import types

import pytest

from desktop_session import desktop_target
from player import ABILITIES
from profiles import MARKS, PROFILES
from wayland_session import wayland_target
from web_session import web_target
from x_session import wine_target, x11_target

# The adapter of each kind of target (profiles.profile.adapter).
ADAPTERS = {
    "x11": x11_target,
    "wine": wine_target,
    "wayland": wayland_target,
    "desktop": desktop_target,
    "web": web_target,
}


def made(name, options):
    """The target of that name, as its profile says to make it; what it
    can do beyond every player, in the one vocabulary player.ABILITIES
    declares."""
    chosen = PROFILES[name]
    extra = {"wine_prefix": options.wine_prefix} if chosen.adapter == "wine" \
        else {}
    target = ADAPTERS[chosen.adapter](options.game, profile=chosen,
                                      **extra, **chosen.options)
    undeclared = set(target.can) - set(ABILITIES)
    if undeclared:
        raise pytest.UsageError("%s can do what player.py does not declare: "
                                "%s" % (name, ", ".join(sorted(undeclared))))
    return target


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "needs(what): a check of what not every target can do")
    config.addinivalue_line(
        "markers", "counts_frames: the game's frames are counted from "
        "outside (frame_count.py), on the desktops")
    for mark, what in MARKS.items():
        config.addinivalue_line("markers", "%s: %s" % (mark, what))


def plays(chosen, node):
    """Whether the target of that profile plays the check: one of a
    variant's marks is on it."""
    return chosen.plays is None or any(
        node.get_closest_marker(mark) is not None for mark in chosen.plays)


def pytest_collection_modifyitems(config, items):
    """A check no target plays, by the profiles' marks and what each
    target can do, fails the run here: none is dropped unseen."""
    game = config.getoption("--game")
    cans = {name: made(name, types.SimpleNamespace(
        game=game, wine_prefix="-")).can for name in PROFILES}
    unplayed = []
    for item in items:
        module = os.path.basename(item.fspath)
        needs = {what for mark in item.iter_markers("needs")
                 for what in mark.args}
        if needs - set(ABILITIES):
            raise pytest.UsageError("%s needs what player.py does not "
                                    "declare: %s" % (item.nodeid, ", ".join(
                                        sorted(needs - set(ABILITIES)))))
        if not any(chosen.checks == module and plays(chosen, item) and
                   needs <= cans[name]
                   for name, chosen in PROFILES.items()):
            unplayed.append(item.nodeid)
    if unplayed:
        raise pytest.UsageError("no target plays %s" % ", ".join(unplayed))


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
    played = PROFILES[chosen.name]
    if not plays(played, request.node):
        pytest.skip("the %s profile plays the checks marked %s; played on %s"
                    % (chosen.name, ", ".join(sorted(played.plays)),
                       played.base))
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
                and "frames counted" in target.can)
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
