"""Waiting for what a game shows, for several times what a quiet machine
needs: eventually, for a judgement to pass; until, for a condition to
hold."""

import time


def eventually(check, seconds=5):
    """What check() returns once it passes: the game may take a few frames
    to draw at a new size, and a busy machine many. Its last failure where
    it never does."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return check()
        except AssertionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def until(condition, seconds, what):
    """Waits for condition() to hold, for several times what a quiet machine
    needs."""
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "not within %g s: %s" % (seconds,
                                                                  what)
        time.sleep(0.05)
