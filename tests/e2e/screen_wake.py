"""The display held awake by the game while a player plays a pad, judged
as each target's system sees it (display_holds.py): a check played by
test_play.py and test_desktops.py alike."""

import time

from waiting import eventually


# The seconds without input after which the game lets the display sleep,
# shortened for the check from the five minutes it ships with.
SCREEN_IDLE = 3


def display_is(player, held):
    assert player.display_held() == held, (
        "the display is %s" % ("not held" if held else "still held"))


def a_player_keeps_the_display_awake(target):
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
