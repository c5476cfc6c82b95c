"""The stand-in pad the pad checks plug into the game, plugged in with
nothing held before the game starts. On Linux and under Wine it is one line
in a file that the target's stand-in device reads as the game runs: "0" is
no pad; "1 up down right left x y" a pad with its d-pad buttons (0 or 1) and
its left stick (-1..1, y downward). On Linux the device is one of SDL's
virtual pads (virtual_pad.cpp); under Wine an XInput DLL
(stand_in_xinput.c), a DualShock 4 behind DirectInput (stand_in_dinput8.c)
or an Xbox pad that Wine's own bus driver finds (wine_virtual_pad.c). In
the browser it is a stand-in navigator.getGamepads (web_session.py).
"""

import os
import shutil
import tempfile


class pad_file:
    def __init__(self):
        # The game may run as another user (nobody, on Wayland as root).
        self.folder = tempfile.mkdtemp(prefix="zelvanor-pad-")
        os.chmod(self.folder, 0o755)
        self.path = os.path.join(self.folder, "pad")
        # What plugging it in changed elsewhere, undone as it is taken away.
        self.undo = []
        self.set("")

    def set(self, buttons="", stick=(0, 0)):
        """buttons: the d-pad's held directions as letters, "UR" for up and
        right; None for no pad plugged in."""
        if buttons is None:
            line = "0\n"
        else:
            held = ["1" if letter in buttons else "0" for letter in "UDRL"]
            line = "1 %s %r %r\n" % (" ".join(held), stick[0], stick[1])
        # Replaced whole, so the game never reads half a line.
        part = self.path + ".part"
        with open(part, "w") as f:
            f.write(line)
        os.chmod(part, 0o644)
        os.replace(part, self.path)

    def remove(self):
        try:
            for undo in reversed(self.undo):
                undo()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def virtual_pad_library(game):
    """Built beside the Linux program, in the build tree's tests/e2e."""
    return os.path.join(os.path.dirname(game), "tests", "e2e",
                        "virtual_pad.so")


def beside_windows_program(exe, name):
    """A stand-in device built in the build tree's tests/e2e, beside the
    Windows program's folder."""
    return os.path.join(os.path.dirname(os.path.dirname(exe)), "tests",
                        "e2e", name)
