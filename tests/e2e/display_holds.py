"""What a system sees of the game holding the display awake, where the
check cannot ask a real desktop: each watch gives the game's environment
(env) and where its standard error goes (stderr, None for the usual pipe),
says whether the display is held now (held()), and ends with close().
"""

import contextlib
import re
import tempfile

from session_bus import recording_screensaver, session_bus

# The game's setting of its idle delay, in whole seconds.
SCREEN_IDLE_SETTING = "ZELVANOR_SCREEN_IDLE_SECONDS"


class screensaver_on_a_bus_of_its_own:
    """A desktop's screensaver service, recording, on a session bus of the
    game's own."""

    def __init__(self):
        self.stack = contextlib.ExitStack()
        address = self.stack.enter_context(session_bus())
        self.screensaver = recording_screensaver(address)
        self.stack.callback(self.screensaver.close)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}
        self.stderr = None

    def held(self):
        return self.screensaver.held()

    def close(self):
        self.stack.close()


class screensaver_on(recording_screensaver):
    """The recording screensaver on a bus the session already has."""

    env = {}
    stderr = None


# Wine traces each SetThreadExecutionState with the state asked for.
EXECUTION_STATE = re.compile(rb"NtSetThreadExecutionState \((0x[0-9a-f]+)")
ES_DISPLAY_REQUIRED = 0x2


class execution_state_trace:
    """The Windows program's SetThreadExecutionState calls, from Wine's
    trace on its standard error, kept in a file: the display is held while
    the last state asked for requires it."""

    def __init__(self):
        self.stderr = tempfile.TemporaryFile()
        self.env = {"WINEDEBUG": "-all,warn+ntdll"}

    def held(self):
        self.stderr.seek(0)
        states = EXECUTION_STATE.findall(self.stderr.read())
        return bool(states) and bool(int(states[-1], 16) &
                                     ES_DISPLAY_REQUIRED)

    def close(self):
        self.stderr.close()


def started_with(start, pad, watch):
    """The player start() gives, carrying the stand-in pad and the watch on
    the display's hold it was started with (either may be None); both are
    taken away again where it does not start."""
    try:
        player = start()
    except BaseException:
        take_away(pad, watch)
        raise
    player.pad = pad
    player.display_watch = watch
    return player


def take_away(pad, watch):
    """Unplugs the stand-in pad and ends the watch, where there are."""
    if pad:
        pad.remove()
    if watch:
        watch.close()
