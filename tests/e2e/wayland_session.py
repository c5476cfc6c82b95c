"""The Linux program on Wayland: a headless sway (software rendering, no
Xwayland) that the session starts and always stops; grim reads the window's
pixels and wtype presses keys. As on a player's desktop, the seat has a
keyboard before the game starts: a virtual one that the session keeps for
its whole length.

sway refuses to run as root; as root the session starts it as nobody, with
a runtime directory of its own that the game, run as root, can still reach.
"""

import contextlib
import glob
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time

from display_holds import SCREEN_IDLE_SETTING
from frame_count import (counted_frames, protocol_logged, reference_loop,
                         wayland_frames, wayland_reference)
from pads import pad_file, virtual_pad_library
from player import player as declared_player
from processes import end_process, finish, kill_game, without_display
from profiles import PROFILES
from screenshot import screenshot


def as_unprivileged():
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def clear_cursor_theme(folder):
    """A cursor theme, the default one for whoever reads XCURSOR_PATH=folder,
    whose arrow is one clear pixel: the headless compositor draws the cursor
    into the output, and so into every screenshot, over the game's own
    pixels. Returns the folder."""
    cursors = os.path.join(folder, "default", "cursors")
    os.makedirs(cursors)
    image = 0xFFFD0002
    with open(os.path.join(cursors, "left_ptr"), "wb") as f:
        # Xcursor: the file header, one table entry, one 1x1 image of
        # nominal size 24, its pixel ARGB 0.
        f.write(struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1) +
                struct.pack("<III", image, 24, 28) +
                struct.pack("<9I", 36, image, 24, 1, 1, 1, 0, 0, 0) +
                struct.pack("<I", 0))
    return folder


class wayland_target:
    """scale: the output's scale; tiled: the window fills the output, as
    sway tiles it, instead of floating at the size it asked for; emulator:
    the command the game is run by, where it is built for another CPU."""

    def __init__(self, game, scale=1, tiled=False, emulator=(),
                 profile=None):
        self.game = game
        self.profile = profile or PROFILES["wayland"]
        self.emulator = list(emulator)
        self.scale = scale
        self.tiled = tiled
        self.can = {"close", "focus", "lose display", "no display", "signals",
                    "memcheck", "keyboards", "launcher", "pointer"}
        self.can |= {"pad", "pad in the background"}  # SDL's virtual pad
        self.can.add("screen wake")  # sway's idle inhibitor, in its tree
        # wtype's keyboards bring keymaps of their own: keys by name, in one
        # layout, each held key on a keyboard of its own.
        self.can |= {"keys by place", "keys by name", "fullscreen"}
        # The game's frames, counted from outside.
        self.can.add("frames counted")

    def _config(self):
        # Floating windows take the size they ask for: 800x600 fits the
        # output at either scale.
        mode = "1280x720" if self.tiled else "%dx%d" % (1024 * self.scale,
                                                        768 * self.scale)
        lines = ["xwayland disable",
                 "default_border none",
                 "default_floating_border none",
                 "output HEADLESS-1 mode %s scale %d" % (mode, self.scale)]
        if not self.tiled:
            lines.append('for_window [title="Zelvanor"] floating enable')
        return "\n".join(lines) + "\n"

    @contextlib.contextmanager
    def session(self):
        home = tempfile.mkdtemp(prefix="zelvanor-wayland-")
        os.chmod(home, 0o755)
        self.runtime = os.path.join(home, "run")
        os.mkdir(self.runtime, 0o700)
        if os.geteuid() == 0:
            shutil.chown(self.runtime, "nobody", "nogroup")
        config = os.path.join(home, "config")
        with open(config, "w") as f:
            f.write(self._config())
        self.cursors = clear_cursor_theme(os.path.join(home, "icons"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": home, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1", "XCURSOR_PATH": self.cursors}
        self.server = subprocess.Popen(
            as_unprivileged() + ["sway", "-c", config], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keyboard = None
        try:
            self._wait_for_sockets()
            keyboard = self._plug_in_a_keyboard()
            yield self
        finally:
            if keyboard is not None:
                end_process(keyboard)
            end_process(self.server)
            shutil.rmtree(home, ignore_errors=True)

    def _wait_for_sockets(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                raise RuntimeError("sway ended: status %d"
                                   % self.server.returncode)
            displays = [p for p in glob.glob(self.runtime + "/wayland-*")
                        if not p.endswith(".lock")]
            ipc = glob.glob(self.runtime + "/sway-ipc.*.sock")
            if displays and ipc:
                self.display_name = os.path.basename(displays[0])
                self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                                WAYLAND_DISPLAY=self.display_name,
                                SWAYSOCK=ipc[0], XCURSOR_PATH=self.cursors)
                self.env.pop("DISPLAY", None)
                return
            time.sleep(0.02)
        raise RuntimeError("sway did not start")

    def _plug_in_a_keyboard(self):
        """A virtual keyboard that presses nothing and stays, once the
        compositor lists it on the seat."""
        keyboard = subprocess.Popen(["wtype", "-s", "86400000"],
                                    env=self.env)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            inputs = json.loads(self.swaymsg("-t", "get_inputs"))
            if any(i.get("type") == "keyboard" for i in inputs):
                return keyboard
            time.sleep(0.02)
        end_process(keyboard)
        raise RuntimeError("the virtual keyboard never reached the seat")

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg"] + list(args), env=self.env,
                              capture_output=True, check=True).stdout

    def launch(self, wrapper=(), pad=False, screen_idle=None,
               counting_frames=False):
        """pad: with a stand-in pad plugged in, the player's pad. Pads steer
        only a focused game, and the window learns it has the focus from
        the seat's keyboard, which the session has plugged in. screen_idle:
        the seconds without input after which the game lets the display
        sleep. counting_frames: the game's frames counted from its protocol
        log, which then takes its standard error, with the reference loop's
        beside it (none where the game runs in an emulator, whose speed is
        its own)."""
        env = {}
        pad = pad_file() if pad else None
        if pad:
            env = {"LD_PRELOAD": virtual_pad_library(self.game),
                   "ZELVANOR_TEST_PAD": pad.path}
        if screen_idle is not None:
            # The hold goes to sway's idle inhibitor, with no screensaver
            # service on a session bus to take it first.
            env.update({SCREEN_IDLE_SETTING: str(screen_idle),
                        "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        log = None
        if counting_frames:
            env, log = protocol_logged(env)
        try:
            player = wayland_player(
                self, list(wrapper) + self.emulator + [self.game], env, log)
        except BaseException:
            if pad:
                pad.remove()
            if log:
                log.close()
            raise
        player.pad = pad
        if counting_frames:
            player.counter = wayland_frames(
                log, self.scale,
                None if self.emulator else
                wayland_reference(reference_loop(self.game), self.env))
        return player

    def lose_display(self):
        self.server.kill()
        self.server.wait()

    def no_display_environments(self):
        bare = without_display()
        return [dict(bare, XDG_RUNTIME_DIR=self.runtime,
                     WAYLAND_DISPLAY="wayland-99"),
                dict(bare, WAYLAND_DISPLAY="/nonexistent/wayland-0")]

    def fullscreen_screen(self):
        """sway already gives a window the whole output when it asks."""
        return contextlib.nullcontext()

    def letters_laid_out(self):
        """wtype sends each key in a keymap of its own, a US one."""
        return contextlib.nullcontext()


class wayland_player(counted_frames, declared_player):
    def __init__(self, target, command, env=None, log=None):
        """log: the file that takes the game's standard error, if not a
        pipe."""
        self.target = target
        self.profile = target.profile
        self.can = target.can
        self.scale = target.scale
        self.launched_at = time.monotonic()
        self.process = subprocess.Popen(command, env=dict(target.env,
                                                          **(env or {})),
                                        stdout=subprocess.PIPE,
                                        stderr=log or subprocess.PIPE)
        self.keyboard = None
        deadline = time.monotonic() + 30
        while self._node() is None:
            if self.process.poll() is not None:
                raise AssertionError(
                    "the game ended before its window appeared: status %d, %r"
                    % (self.process.returncode, self.process.stderr.read()
                       if self.process.stderr else b""))
            if time.monotonic() > deadline:
                raise AssertionError("no window named Zelvanor appeared")
            time.sleep(0.02)
        self.shown_at = time.monotonic()

    def _node(self):
        def walk(node):
            if node.get("pid") == self.process.pid and node.get("visible"):
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes",
                                                          []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(json.loads(self.target.swaymsg("-t", "get_tree")))

    def caption(self):
        return self._node()["name"]

    def display_held(self):
        """Whether sway keeps the display from idling for the window."""
        return self._node()["inhibit_idle"]

    def launcher_ids(self):
        """What Wayland desktops match to a launcher: the app id."""
        return [self._node()["app_id"]]

    def framed_by_the_system(self):
        return None

    def shot(self):
        """The window's content, in physical pixels."""
        node = self._node()
        rect, inner = node["rect"], node["window_rect"]
        region = "%d,%d %dx%d" % (rect["x"] + inner["x"], rect["y"] + inner["y"],
                                  inner["width"], inner["height"])
        ppm = subprocess.run(["grim", "-t", "ppm", "-g", region, "-"],
                             env=self.target.env, capture_output=True,
                             check=True).stdout
        return screenshot.from_ppm(ppm)

    @contextlib.contextmanager
    def holding(self, *keys):
        """The keys held down, then released. wtype's virtual keyboard holds
        them until it goes away, but a keyboard that goes away does not
        always release its keys in the game (the compositor may already have
        another keyboard), so a second one releases them too. The first
        pauses before its first key (profiles.profile.new_keyboard_pause),
        so that the game has the new keyboard's keymap before the key."""
        presses = [arg for key in keys for arg in ("-P", key)]
        keyboard = subprocess.Popen(["wtype", "-s", "300"] + presses +
                                    ["-s", "600000"], env=self.target.env)
        try:
            time.sleep(self.target.profile.new_keyboard_pause)
            yield
        finally:
            releases = [arg for key in keys for arg in ("-p", key)]
            subprocess.run(["wtype", "-s", "300"] + releases,
                           env=self.target.env, check=True)
            end_process(keyboard)

    @contextlib.contextmanager
    def dragging(self, dx, dy, steps=4):
        """The left button of a virtual pointer (virtual_pointer, built
        beside the game) pressed at the middle of the window, moved by
        (dx, dy) logical pixels in a few steps and held there, then
        released; the pointer goes away with it."""
        node = self._node()
        rect, inner = node["rect"], node["window_rect"]
        x0 = rect["x"] + inner["x"] + inner["width"] // 2
        y0 = rect["y"] + inner["y"] + inner["height"] // 2
        layout = json.loads(self.target.swaymsg("-t", "get_outputs"))[0]
        tool = os.path.join(os.path.dirname(self.target.game),
                            "virtual_pointer")
        pointer = subprocess.Popen(
            [tool, str(layout["rect"]["width"]), str(layout["rect"]["height"])],
            env=self.target.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)

        def tell(*commands):
            for command in commands:
                pointer.stdin.write(command + "\n")
                pointer.stdin.flush()
                assert pointer.stdout.readline() == "ok\n", command

        try:
            # A new pointer reaches the game's seat a moment after it is
            # made; it enters the window with the motion after that.
            tell("move %d %d" % (x0 + 1, y0))
            time.sleep(0.2)
            tell("move %d %d" % (x0, y0), "down")
            for step in range(1, steps + 1):
                tell("move %d %d" % (x0 + round(dx * step / steps),
                                     y0 + round(dy * step / steps)))
                time.sleep(0.02)
            yield
        finally:
            with contextlib.suppress(Exception):
                tell("up")
            pointer.stdin.close()
            with contextlib.suppress(subprocess.TimeoutExpired):
                pointer.wait(timeout=5)
            end_process(pointer)

    def type_on_another_keyboard(self, key):
        """A key pressed and released on a second keyboard, whose keymap the
        compositor then sends the game, as it does on a layout switch."""
        subprocess.run(["wtype", "-s", "300", "-k", key], env=self.target.env,
                       check=True)

    def focus_elsewhere(self):
        self.target.swaymsg("workspace", "2")

    def focus_back(self):
        self.target.swaymsg("workspace", "1")

    def request_close(self):
        """The compositor's close request, as from a close button."""
        self.target.swaymsg("[pid=%d]" % self.process.pid, "kill")

    def finish(self, timeout=5):
        return finish(self.process, timeout)

    def stop(self):
        kill_game(self.process)
        self.stop_counting()
        if getattr(self, "pad", None):
            self.pad.remove()

    @contextlib.contextmanager
    def holding_by_place(self, code, key):
        """Holds the letter at the place code names on a US keyboard: wtype
        types keys by name alone."""
        assert key == code[-1].lower(), "not US: %s %r" % (code, key)
        with self.holding(key):
            yield

    def press(self, *keys):
        """The keys (XKB key names) pressed together, in order, then
        released, on a keyboard of their own."""
        presses = [arg for key in keys for arg in ("-P", key)]
        releases = [arg for key in reversed(keys) for arg in ("-p", key)]
        subprocess.run(["wtype", "-s", "300"] + presses + releases,
                       env=self.target.env, check=True)

    def place(self):
        """(x, y, width, height) of the window's content on the output, in
        logical pixels."""
        node = self._node()
        rect, inner = node["rect"], node["window_rect"]
        return (rect["x"] + inner["x"], rect["y"] + inner["y"],
                inner["width"], inner["height"])

    def screen_size(self):
        """The output's size in logical pixels."""
        output = json.loads(self.target.swaymsg("-t", "get_outputs"))[0]
        return output["rect"]["width"], output["rect"]["height"]

    def fullscreen(self):
        """Whether sway has the window fullscreen, which a tiled window
        that merely fills the output is not."""
        return self._node().get("fullscreen_mode") == 1

    def screen_shot(self):
        """All of the output, in physical pixels."""
        ppm = subprocess.run(["grim", "-t", "ppm", "-"],
                             env=self.target.env, capture_output=True,
                             check=True).stdout
        return screenshot.from_ppm(ppm)
