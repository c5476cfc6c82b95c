"""The Linux program on the two biggest Wayland desktops: GNOME's compositor
(mutter) and KDE's (KWin), each nested in a private Xvfb, where its output
is a window that fills the X screen. Each runs on a D-Bus session bus of its
own, with a home and runtime directory of its own. The checks see the
desktop as a player does: screenshots of the X screen are the compositor's
output, and keys and clicks sent to its window (XTEST, through xdotool)
reach the game as a Wayland seat's keyboard and pointer.

Neither compositor names the game's window to an outsider, so the window is
found in the picture: the game's pixels are the field's greys and greens,
which neither desktop's background is.
"""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time

from display_holds import (SCREEN_IDLE_SETTING, screensaver_on,
                           started_with, take_away)
from frame_count import (counted_frames, protocol_logged, reference_loop,
                         wayland_frames, wayland_reference)
from pads import pad_file, virtual_pad_library
from player import player as declared_player
from processes import end_process, finish, kill_game
from profiles import PROFILES
from screenshot import screenshot
from session_bus import session_bus
from wayland_session import clear_cursor_theme
from x_session import xvfb

from Xlib import X, display as xdisplay


def game_pixel(pixel):
    """The field's white, the bars, the spider's greys and the fly's greens
    (and their anti-aliased edges over white), which have as much red as
    blue."""
    red, green, blue = pixel
    return red == blue and green >= red


def cursor_theme(folder):
    """The clear cursor theme (one clear pixel), under the names the
    compositors and libdecor ask for: the compositor draws its cursor into
    its output, and so into every screenshot, over the game's pixels."""
    clear_cursor_theme(folder)
    cursors = os.path.join(folder, "default", "cursors")
    for name in ("default", "left_ptr", "top_left_arrow", "arrow"):
        target = os.path.join(cursors, name)
        if not os.path.exists(target):
            os.symlink("left_ptr", target)
    for theme in ("Adwaita", "breeze_cursors"):
        os.symlink("default", os.path.join(folder, theme))
    return folder


def runnable_kwin(folder):
    """A copy of kwin_wayland without its file capabilities, which a
    container may refuse to run (Operation not permitted); it needs none
    nested."""
    copy = os.path.join(folder, "kwin_wayland")
    shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", copy)
    return copy


class desktop_target:
    """desktop: "gnome" (mutter, its output 1280x960 at scale 1) or "kde"
    (KWin, its output 1024x768 logical pixels at scale 1.5, which it offers
    as a fractional scale)."""

    def __init__(self, game, desktop, profile=None):
        self.game = game
        self.profile = profile or PROFILES[desktop]
        self.desktop = desktop
        self.scale = 1.5 if desktop == "kde" else 1
        self.output = (1536, 1152) if desktop == "kde" else (1280, 960)
        # GNOME draws no title bar for a Wayland window: the game's own,
        # through libdecor, has the close button. KWin offers the scale as
        # a fraction; its shortcut closes windows.
        self.can = ({"title bar"} if desktop == "gnome" else
                    {"fractional scale", "close keys"})
        # GNOME's compositor alone offers no idle inhibitor: the game asks
        # the desktop's screensaver service (a recording stand-in here for
        # GNOME Shell's) on the session bus.
        if desktop == "gnome":
            self.can.add("screen wake")
        # The game's frames, counted from outside.
        self.can.add("frames counted")
        # The reference loop sits on a layer of the output; GNOME's
        # compositor offers none, and there it is a window of its own.
        self.layer_shell = desktop == "kde"

    def _compositor(self, folder):
        if self.desktop == "gnome":
            return (["mutter", "--nested", "--wayland", "--no-x11",
                     "--wayland-display=wayland-0"],
                    {"MUTTER_DEBUG_DUMMY_MODE_SPECS": "%dx%d" % self.output})
        return ([runnable_kwin(folder), "--x11-display", self.display_name,
                 "--width", "1024", "--height", "768", "--scale", "1.5",
                 "--socket", "wayland-0", "--no-lockscreen"], {})

    @contextlib.contextmanager
    def session(self):
        size = "%dx%d" % self.output
        with xvfb(size=size) as (_, name):
            self.display_name = name
            home = tempfile.mkdtemp(prefix="zelvanor-%s-" % self.desktop)
            runtime = os.path.join(home, "run")
            os.mkdir(runtime, 0o700)
            cursors = cursor_theme(os.path.join(home, "icons"))
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                   "HOME": home, "XDG_RUNTIME_DIR": runtime,
                   "XDG_CONFIG_HOME": os.path.join(home, "config"),
                   "XDG_CACHE_HOME": os.path.join(home, "cache"),
                   "XDG_DATA_HOME": os.path.join(home, "data"),
                   "DISPLAY": name, "XCURSOR_PATH": cursors,
                   "XCURSOR_THEME": "default", "LANG": "C.UTF-8"}
            try:
                with session_bus(env) as bus:
                    env["DBUS_SESSION_BUS_ADDRESS"] = bus
                    self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                                    WAYLAND_DISPLAY="wayland-0",
                                    XCURSOR_PATH=cursors,
                                    XCURSOR_THEME="default",
                                    DBUS_SESSION_BUS_ADDRESS=bus)
                    self.env.pop("DISPLAY", None)
                    self.x = xdisplay.Display(name)
                    # The X server repeats no key of its own: KWin would
                    # pass each repeat on as a release and a press, and the
                    # game would see the arrow let go for a frame.
                    self.x.change_keyboard_control(
                        auto_repeat_mode=X.AutoRepeatModeOff)
                    self.x.sync()
                    command, extra = self._compositor(home)
                    self.server = subprocess.Popen(
                        command, env=dict(env, **extra),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        self._wait_for_output(runtime)
                        yield self
                    finally:
                        end_process(self.server)
                        self.x.close()
            finally:
                shutil.rmtree(home, ignore_errors=True)

    def _wait_for_output(self, runtime):
        """Until the compositor listens and its output's window is shown;
        the pointer then rests in the output's bottom-right corner, out of
        the game's way."""
        deadline = time.monotonic() + 60
        while True:
            if self.server.poll() is not None:
                raise RuntimeError("the %s compositor ended: status %d"
                                   % (self.desktop, self.server.returncode))
            windows = [w for w in self.x.screen().root.query_tree().children
                       if w.get_attributes().map_state == X.IsViewable]
            sizes = [(w.get_geometry().width, w.get_geometry().height)
                     for w in windows]
            if (os.path.exists(os.path.join(runtime, "wayland-0")) and
                    sizes == [self.output]):
                self.window = windows[0]
                break
            if time.monotonic() > deadline:
                raise RuntimeError("the %s compositor did not start: "
                                   "windows %s" % (self.desktop, sizes))
            time.sleep(0.05)
        self.xdotool("mousemove", str(self.output[0] - 1),
                     str(self.output[1] - 1))

    def xdotool(self, *args):
        # xdotool's --sync waits for good for what never comes.
        subprocess.run(["xdotool"] + list(args),
                       env=dict(os.environ, DISPLAY=self.display_name),
                       check=True, timeout=30)

    def screen_shot(self):
        """All of the compositor's output, in physical pixels."""
        width, height = self.output
        image = self.window.get_image(0, 0, width, height, X.ZPixmap,
                                      0xFFFFFFFF)
        return screenshot.from_bgrx(width, height, image.data)

    def launch(self, pad=False, screen_idle=None, counting_frames=False):
        """pad: with a stand-in pad plugged in, the player's pad; it steers
        the focused window, which the output's is made. screen_idle: the
        seconds without input after which the game lets the display sleep,
        with the desktop's screensaver service, recording, on the session's
        bus. counting_frames: the game's frames counted from its protocol
        log, which then takes its standard error, and the reference loop's
        beside it: on the output's bottom layer, or where the desktop has no
        layer shell (GNOME) in a window of its own."""
        env = {}
        pad = pad_file() if pad else None
        if pad:
            env.update(LD_PRELOAD=virtual_pad_library(self.game),
                       ZELVANOR_TEST_PAD=pad.path)
        watch = None
        if screen_idle is not None:
            env[SCREEN_IDLE_SETTING] = str(screen_idle)
            watch = screensaver_on(self.env["DBUS_SESSION_BUS_ADDRESS"])
        log = reference = None
        if counting_frames:
            env, log = protocol_logged(env)
        try:
            if counting_frames and not self.layer_shell:
                reference = self._reference_window()
            player = started_with(lambda: desktop_player(self, env, log), pad,
                                  watch)
        except BaseException:
            if log:
                log.close()
            if reference:
                reference.stop()
            raise
        if counting_frames:
            if reference is None:
                reference = wayland_reference(reference_loop(self.game),
                                              self.env)
            player.counter = wayland_frames(log, self.scale, reference)
            if not self.layer_shell:
                try:
                    self.reference_in_sight(player.box)
                except BaseException:
                    player.stop()
                    raise
        if pad:
            self.xdotool("windowfocus", "--sync", str(self.window.id))
        return player

    def _reference_window(self):
        """The reference loop in a window of its own, started before the
        game, as mutter gives the focus to each new window and the game's
        must have it. Mutter puts this first window in the output's top-left
        corner, and the game's in the middle (where content_box looks for
        it), which leaves the loop's in sight: a window out of sight is not
        drawn, and costs the compositor less than one in sight."""
        reference = wayland_reference(reference_loop(self.game), self.env,
                                      window=True)
        try:
            self.reference_box = self._changing(
                (0, 0) + self.output, "the reference loop's window never "
                "showed", lambda box: box is not None and box[2:] == (16, 16))
        except BaseException:
            reference.stop()
            raise
        return reference

    def _changing(self, area, failure, wanted, timeout=30):
        """(left, top, width, height) of what changes on the output within
        area (left, top, width, height) between two shots, or None, once
        wanted(it) holds: the reference loop's window, whose greys change
        every frame, where nothing else changes."""
        deadline = time.monotonic() + timeout
        before = self.screen_shot().crop(*area)
        while True:
            time.sleep(0.05)
            shot = self.screen_shot().crop(*area)
            box = changed_box(before, shot)
            if box is not None:
                box = (area[0] + box[0], area[1] + box[1]) + box[2:]
            if wanted(box):
                return box
            if time.monotonic() > deadline:
                raise AssertionError("%s: it changed %s of the output" % (
                    failure, box))
            before = shot

    def reference_in_sight(self, content):
        """That the reference loop's window is still drawn beside the game's
        and clear of it: of its content (left, top, width, height) and the
        title bar above it, at most 64 pixels high (the game draws it)."""
        left, top, width, height = self.reference_box
        x, y, w, h = content[0], content[1] - 64, content[2], content[3] + 64
        assert (left + width <= x or top + height <= y or left >= x + w or
                top >= y + h), \
            "the game's window %s is over the reference loop's %s" % (
                (x, y, w, h), self.reference_box)
        self._changing(self.reference_box,
                       "the reference loop's window is not drawn",
                       lambda box: box is not None, timeout=5)


def changed_box(before, after):
    """(left, top, width, height) of the pixels that differ between two
    shots of one size, or None."""
    stride = before.width * 3
    left, right, rows = before.width, -1, []
    for y in range(before.height):
        old = int.from_bytes(before.data[y * stride:(y + 1) * stride],
                             "little")
        new = int.from_bytes(after.data[y * stride:(y + 1) * stride],
                             "little")
        differ = old ^ new
        if differ:
            rows.append(y)
            left = min(left, ((differ & -differ).bit_length() - 1) // 24)
            right = max(right, (differ.bit_length() - 1) // 24)
    if not rows:
        return None
    return left, rows[0], right - left + 1, rows[-1] - rows[0] + 1


def content_box(shot):
    """(left, top, width, height) of the game's window content on the
    output, or None: how far the game's pixels reach from the output's
    centre, which the window covers, along three rows and three columns a
    little apart. The spider's black is left out, as KWin's output is black
    around the window: a row the spider cuts reaches less than the others."""
    def inside(x, y):
        return (0 <= x < shot.width and 0 <= y < shot.height and
                game_pixel(shot.at(x, y)) and shot.at(x, y) != (0, 0, 0))

    def reach(dx, dy):
        ends = []
        for offset in (-1, 0, 1):
            x = shot.width // 2 + (0 if dx else offset * shot.width // 8)
            y = shot.height // 2 + (offset * shot.height // 8 if dx else 0)
            if not inside(x, y):
                continue
            while inside(x + dx, y + dy):
                x, y = x + dx, y + dy
            ends.append(x if dx else y)
        if not ends:
            return None
        return min(ends) if dx + dy < 0 else max(ends)
    left, right, top, bottom = (reach(-1, 0), reach(1, 0), reach(0, -1),
                                reach(0, 1))
    if None in (left, right, top, bottom):
        return None
    return left, top, right - left + 1, bottom - top + 1


class desktop_player(counted_frames, declared_player):
    """The game on the nested desktop, its window found on the output."""

    def __init__(self, target, env=None, log=None):
        """log: the file that takes the game's standard error, if not a
        pipe."""
        self.target = target
        self.profile = target.profile
        self.can = target.can
        self.scale = target.scale
        self.launched_at = time.monotonic()
        self.process = subprocess.Popen([target.game],
                                        env=dict(target.env, **(env or {})),
                                        stdout=subprocess.PIPE,
                                        stderr=log or subprocess.PIPE)
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise AssertionError(
                    "the game ended before its window appeared: status %d, %r"
                    % (self.process.returncode, self.process.stderr.read()
                       if self.process.stderr else b""))
            box = content_box(target.screen_shot())
            if box is not None and box[2:] == self._window_size():
                self.box = box
                break
            if time.monotonic() > deadline:
                raise AssertionError("the game's window never showed: %s"
                                     % (box,))
            time.sleep(0.1)
        self.shown_at = time.monotonic()

    def _window_size(self):
        return (round(800 * self.scale), round(600 * self.scale))

    def place(self):
        """(x, y, width, height) of the window's content on the output, in
        physical pixels, found afresh."""
        self.box = content_box(self.target.screen_shot())
        assert self.box is not None, "the game's window is not on the output"
        return self.box

    def shot(self):
        """The window's content, in physical pixels."""
        return self.target.screen_shot().crop(*self.box)

    def screen_shot(self):
        return self.target.screen_shot()

    @contextlib.contextmanager
    def holding(self, *keys):
        """The keys held down on the output's window, which the compositor
        gives its focused window, then released."""
        self.target.xdotool("windowfocus", "--sync", str(self.target.window.id))
        self.target.xdotool("keydown", *keys)
        try:
            yield
        finally:
            self.target.xdotool("keyup", *keys)

    def press(self, *keys):
        self.target.xdotool("windowfocus", "--sync", str(self.target.window.id))
        self.target.xdotool("key", "+".join(keys))

    def click(self, x, y, count=1):
        """The left button clicked count times at (x, y) on the output, then
        the pointer back in its corner."""
        width, height = self.target.output
        self.target.xdotool("mousemove", str(x), str(y), "sleep", "0.2",
                            "click", "--repeat", str(count), "--delay", "120",
                            "1", "sleep", "0.2",
                            "mousemove", str(width - 1), str(height - 1))

    def finish(self, timeout=5):
        return finish(self.process, timeout)

    def stop(self):
        kill_game(self.process)
        self.stop_counting()
        take_away(getattr(self, "pad", None),
                  getattr(self, "display_watch", None))

    def display_held(self):
        """Whether the desktop's screensaver holds the display for the game."""
        return self.display_watch.held()
