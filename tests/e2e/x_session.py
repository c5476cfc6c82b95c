"""Targets on an X server: the Linux program (x11_target), and the Windows
program under Wine (wine_target), each in a private Xvfb that the session
starts and always stops, sharing what both do with an X server
(x_server_target); and their players, the game's window as a player sees
and uses it (x11_player; wine_player, whose frame Wine draws).

The display's scale is set as desktops set it, with Xft.dpi through xrdb. A
window system that decides the window's size is played by resizing the
window once it shows, as a tiling window manager would.
"""

import contextlib
import fcntl
import os
import pty
import random
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time

from Xlib import X, display as xdisplay, error as xerror, protocol
from Xlib.ext import xtest

from display_holds import (SCREEN_IDLE_SETTING, execution_state_trace,
                           screensaver_on_a_bus_of_its_own, started_with,
                           take_away)
from frame_count import (counted_frames, reference_loop, x11_frames,
                         x11_reference)
from keyboards import KEYCODES, LAYOUTS
from pads import beside_windows_program, pad_file, virtual_pad_library
from player import player as declared_player
from processes import (announced_server, end_process, kill_game,
                       without_display)
from profiles import PROFILES
from screenshot import WHITE, screenshot, spider_box
from wine_prefix import serve_directinput8_by, stop_server

# Wine's 64-bit loader itself; the wine wrapper script may print advice.
WINE = "/usr/lib/wine/wine64"


@contextlib.contextmanager
def xvfb(dpi=96, size="2048x1536"):
    """A private X server on a display it picks itself; yields its name."""
    server, number = announced_server(
        ["Xvfb", "-displayfd", "{fd}", "-screen", "0", size + "x24",
         "-nolisten", "tcp", "-noreset"])
    name = ":" + number
    try:
        if dpi != 96:
            subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % dpi,
                           env=dict(os.environ, DISPLAY=name), check=True)
        yield server, name
    finally:
        end_process(server)


class x_server_target:
    """What the targets on an X server share: the session's Xvfb at the
    display's DPI, a screen of another size, the server's keyboard layout,
    and launching the game's player with its frames counted beside the
    reference loop's."""

    def __init__(self, game, dpi, profile):
        self.game = game
        self.profile = profile
        self.dpi = dpi
        self.scale = dpi / 96

    @contextlib.contextmanager
    def session(self):
        with xvfb(self.dpi) as (server, name):
            self.server, self.display_name = server, name
            yield self

    def _launched(self, player_kind, command, env, pad, watch, reference):
        """The player of a game started by command, on its way: with its
        pad's focus, its window tiled where the target tiles it, and its
        frames counted where reference (the reference loop's, or False for
        none) says."""
        try:
            player = started_with(
                lambda: player_kind(command, self.display_name, env,
                                    scale=self.scale,
                                    stderr=watch.stderr if watch else None),
                pad, watch)
        except BaseException:
            if reference:
                reference.stop()
            raise
        if pad:
            # Pads steer only the window with the focus, which no window
            # manager gives it here.
            player.focus_back()
        return self._declared(player)

    def _declared(self, player):
        """The player, with the target's profile and what it can do."""
        player.profile = self.profile
        player.can = self.can
        return player

    def _watching(self, env, screen_idle):
        """Where screen_idle is given, the game's idle delay set in env and
        a watch on its hold of the display (display_holds.py), its
        environment in env too; otherwise None."""
        if screen_idle is None:
            return None
        env[SCREEN_IDLE_SETTING] = str(screen_idle)
        watch = self._display_watch()
        env.update(watch.env)
        return watch

    def _counting(self, player, reference):
        """The player's frames counted from now on, beside the reference
        loop's (None for none)."""
        player.reference = reference
        try:
            player.count_frames(reference)
        except BaseException:
            player.stop()
            raise

    def _reference_place(self):
        """A corner of the screen well away from the game's window, for
        the reference loop."""
        with contextlib.closing(xdisplay.Display(self.display_name)) as x:
            screen = x.screen()
            return (screen.width_in_pixels - 16,
                    screen.height_in_pixels - 16)

    def lose_display(self):
        self.server.kill()
        self.server.wait()

    def keyboard_layout(self, layout):
        """The X server's keyboard layout, for the games started next."""
        subprocess.run(["setxkbmap", "-display", self.display_name, layout],
                       check=True)

    @contextlib.contextmanager
    def letters_laid_out(self):
        """The games launched within read their letters in the target's
        layout (profiles.profile.letters_layout), US where it names none;
        then the X server's layout is US again."""
        self.keyboard_layout(self.profile.letters_layout or "us")
        try:
            yield
        finally:
            self.keyboard_layout("us")

    @contextlib.contextmanager
    def on_a_screen(self, width, height):
        """The games started within run on a screen of that size, a server
        of its own; yields it."""
        outer = self.server, self.display_name
        self._programs_ended()
        with xvfb(self.dpi, "%dx%d" % (width, height)) as (server, name):
            self.server, self.display_name = server, name
            try:
                yield width, height
            finally:
                self.server, self.display_name = outer
                self._programs_ended()

    def _programs_ended(self):
        """Before and after a screen of its own: nothing outlives a game
        here."""


class x11_target(x_server_target):
    """The Linux program; emulator: the command it is run by, where it is
    built for another CPU; tiled_size: the size a tiling window manager
    would give its window."""

    def __init__(self, game, dpi=96, tiled_size=None, emulator=(),
                 profile=None):
        super().__init__(game, dpi, profile or PROFILES["x11"])
        self.emulator = list(emulator)
        self.tiled_size = tiled_size
        self.managed = False
        self.can = {"close", "focus", "random keys", "lose display",
                    "no display", "memcheck", "signals", "launcher",
                    "window icon", "pointer", "exposure"}
        # A stand-in pad: SDL's virtual one.
        self.can |= {"pad", "pad in the background"}
        self.pad_kinds = set()
        # The hold on the display, as the desktop's screensaver service
        # hears of it.
        self.can.add("screen wake")
        # A bad setting named on the standard error: every desktop reads it
        # with the same code, so the Linux program on X11 alone plays it.
        self.can |= {"keys by place", "fullscreen", "seen without the focus",
                     "bad setting named"}
        # The game's frames, counted from outside, and a part of the window
        # shot alone.
        self.can |= {"frames counted", "part shots"}

    def launch(self, wrapper=(), pad=False, screen_idle=None,
               counting_frames=False):
        """pad: with a stand-in pad plugged in, the player's pad;
        screen_idle: the seconds without input after which the game lets
        the display sleep, with what the system sees of the hold to be
        read; counting_frames: the game's frames counted from outside, with
        the reference loop's beside it (none where the game runs in an
        emulator, whose speed is its own)."""
        command = list(wrapper) + self.emulator + [self.game]
        env = {}
        pad = pad_file() if pad else None
        if pad:
            env = {"LD_PRELOAD": virtual_pad_library(self.game),
                   "ZELVANOR_TEST_PAD": pad.path}
        watch = self._watching(env, screen_idle)
        reference = None
        if counting_frames and not self.emulator:
            reference = x11_reference(reference_loop(self.game),
                                      self.display_name,
                                      self._reference_place())
        player = self._launched(
            managed_x11_player if self.managed else x11_player, command, env,
            pad, watch, reference)
        if self.tiled_size:
            player.resize(*self.tiled_size)
        if counting_frames:
            self._counting(player, reference)
        return player

    def _display_watch(self):
        """The desktop's screensaver, on a session bus of the game's own."""
        return screensaver_on_a_bus_of_its_own()

    def no_display_environments(self):
        bare = without_display()
        return [bare, dict(bare, DISPLAY=":4095"),
                dict(bare, DISPLAY=":4095", SDL_VIDEODRIVER="offscreen")]

    def fullscreen_screen(self):
        """The screen the games launched within go fullscreen on: a window
        manager's (window_manager)."""
        return self.window_manager()

    @contextlib.contextmanager
    def window_manager(self):
        """For the length of the block, games launch on an X server of their
        own whose screen is wider than the field (2560x1440, so that
        fullscreen has bars), managed by i3, which gives a window the whole
        screen when it asks (EWMH) and floats the game at its own size and
        place. The session's own server stays without one."""
        with xvfb(self.dpi, size="2560x1440") as (server, name):
            folder = tempfile.mkdtemp(prefix="zelvanor-i3-")
            config = os.path.join(folder, "config")
            with open(config, "w") as f:
                f.write("# i3 config file (v4)\n"
                        "default_border none\n"
                        "default_floating_border none\n"
                        "focus_follows_mouse no\n"
                        'for_window [title="Zelvanor"] floating enable\n')
            i3 = subprocess.Popen(
                ["i3", "-c", config],
                env=dict(os.environ, DISPLAY=name, HOME=folder,
                         XDG_RUNTIME_DIR=folder),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            saved = self.display_name
            try:
                _wait_for_window_manager(name, i3)
                self.display_name, self.managed = name, True
                yield
            finally:
                self.display_name, self.managed = saved, False
                end_process(i3)
                shutil.rmtree(folder, ignore_errors=True)


class wine_target(x_server_target):
    """The Windows program under Wine, in the Wine prefix given."""

    def __init__(self, game, wine_prefix, dpi=96, profile=None):
        super().__init__(game, dpi, profile or PROFILES["wine"])
        self.wine_prefix = wine_prefix
        self.can = {"close", "window icon", "pointer", "exposure"}
        # A stand-in pad: an XInput DLL; and pads of other kinds
        # (WINE_PAD_KINDS).
        self.can |= {"pad", "no xinput", "pad kinds"}
        self.pad_kinds = WINE_PAD_KINDS
        # The hold on the display, as Wine traces it.
        self.can.add("screen wake")
        self.can |= {"console of its own", "terminal", "fullscreen",
                     "caption", "keys by place"}
        # The game's frames, counted from outside, and a part of the window
        # shot alone.
        self.can |= {"frames counted", "part shots"}

    def _env(self):
        return {"WINEPREFIX": self.wine_prefix, "WINEDEBUG": "-all"}

    def launch(self, pad=False, no_xinput=False, screen_idle=None,
               counting_frames=False):
        """pad: with a stand-in pad plugged in, the player's pad: True for
        the target's own, or one of its pad_kinds; no_xinput: as on a
        Windows without any XInput DLL; screen_idle: the seconds without
        input after which the game lets the display sleep, with what the
        system sees of the hold to be read; counting_frames: the game's
        frames counted from outside, with the reference loop's beside it."""
        command = [WINE, self.game]
        env = self._env()
        kind = pad
        pad = pad_file() if pad else None
        try:
            if pad:
                command, pad_env = self._wine_pad(
                    pad, "xinput" if kind is True else kind)
                env.update(pad_env)
        except BaseException:
            pad.remove()
            raise
        if no_xinput:
            # Every XInput DLL SDL looks for.
            env.update(WINEDLLOVERRIDES="xinput1_4=d;xinput1_3=d;xinput9_1_0=d")
        watch = self._watching(env, screen_idle)
        reference = None
        if counting_frames:
            # The reference loop's Windows build, under the same Wine.
            reference = x11_reference(
                reference_loop(self.game, [WINE]), self.display_name,
                self._reference_place(), self._env(), windows=True)
        player = self._launched(wine_player, command, env, pad, watch,
                                reference)
        if counting_frames:
            self._counting(player, reference)
        return player

    def _wine_pad(self, pad, kind):
        """The command and environment that plug a pad of that kind into
        the Windows program under Wine (WINE_PAD_KINDS)."""
        path = "Z:" + pad.path.replace("/", "\\")
        if kind == "xinput":
            # A program's own folder is searched first for its DLLs.
            shutil.copy(self.game, pad.folder)
            shutil.copy(beside_windows_program(self.game, "xinput1_4.dll"),
                        pad.folder)
            # SDL leaves XInput pads to its RawInput driver while that is
            # on, its default; the stand-in is an XInput DLL alone, which
            # SDL's XInput driver reads only with RawInput off.
            return ([WINE, os.path.join(pad.folder,
                                        os.path.basename(self.game))],
                    {"WINEDLLOVERRIDES": "xinput1_4=n,b",
                     "SDL_JOYSTICK_RAWINPUT": "0", "ZELVANOR_TEST_PAD": path})
        if kind == "directinput":
            pad.undo.append(serve_directinput8_by(
                self.wine_prefix, self.display_name,
                beside_windows_program(self.game, "stand_in_dinput8.dll")))
            return [WINE, self.game], {"ZELVANOR_TEST_PAD": path}
        # Wine's services, its bus driver among them, start with the
        # prefix's server: a new one, with the pad preloaded, and a new one
        # again, without, for the games after.
        stop_server(self.wine_prefix)
        pad.undo.append(lambda: stop_server(self.wine_prefix))
        return [WINE, self.game], {
            "LD_PRELOAD": beside_windows_program(self.game,
                                                 "wine_virtual_pad.so"),
            "ZELVANOR_TEST_PAD": pad.path}

    def _display_watch(self):
        """Windows's hold, as Wine traces it."""
        return execution_state_trace()

    def launch_with_a_console_of_its_own(self):
        """As a player double-clicks the game: started by cmd's start,
        which makes it a console of its own; cmd waits."""
        game = "Z:" + self.game.replace("/", "\\")
        command = [WINE, "cmd", "/c", "start", "/wait", "", game]
        return self._declared(wine_started_player(
            command, self.display_name, self._env(), scale=self.scale))

    def launch_in_a_terminal(self):
        """Started from a shell in a pseudo-terminal."""
        return self._declared(wine_terminal_player(
            [WINE, self.game], self.display_name, self._env(),
            scale=self.scale))

    def fullscreen_screen(self):
        """The screen the games launched within go fullscreen on: Wine
        makes a window fullscreen by itself, on a 1920x1080 screen of its
        own (on_a_screen)."""
        return self.on_a_screen(1920, 1080)

    def _programs_ended(self):
        """Waits for the prefix's Wine to end once its programs have; ends
        it when one of them would not. Wine's processes stay on the display
        they were started on: a game on a screen of its own must start a
        Wine of its own there, and leave none behind."""
        env = dict(os.environ, WINEPREFIX=self.wine_prefix)
        try:
            subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=env,
                           timeout=30)
        except subprocess.TimeoutExpired:
            stop_server(self.wine_prefix)


def _written(output):
    """All that was written into a file the game wrote into; None for
    none."""
    if output is None:
        return None
    output.seek(0)
    return output.read()


# The stand-in pads under Wine, each met as a player's pad of its kind is:
# an XInput pad through an XInput DLL beside the program (the target's own);
# a DualShock 4, no XInput pad, through DirectInput and SDL's list of known
# pads; and an Xbox pad that Wine's own bus driver makes a HID device of,
# met through RawInput with SDL's defaults, as a real one plugged into the
# machine is. Wine 8 tells a game of a pad the bus driver makes before the
# pad can be opened, so that kind is plugged in before the game starts.
WINE_PAD_KINDS = {"directinput", "wine devices"}


# Several times what the X server takes to map a window it has been asked
# to, on a busy machine.
MAPPING_LAG = 0.25
# The colour of the window put over the game's: no colour of the game's,
# and left on the screen where the game does not draw again, as the X
# server here keeps no copy of what a covered window showed (no backing
# store, no compositor).
COVER = (255, 0, 255)


class x11_player(counted_frames, declared_player):
    """The running game and its window, as a player sees and uses it."""

    # Whether the window system draws the window's frame into the X window
    # itself, as Wine does with no window manager (wine_player): the client
    # area is then found from the picture.
    framed = False

    def __init__(self, command, display_name, env, scale, stderr=None):
        self.display_name = display_name
        self.scale = scale
        self.x = xdisplay.Display(display_name)
        # A game run just before may still have its window on a busy
        # server, which ends it a moment after the process: not this one's.
        self.earlier = {window.id for window in self._top_level_windows()}
        self.launched_at = time.monotonic()
        # The game writes into files, not pipes: a pipe ends only once every
        # process holding it has let go, and Wine's server holds a Windows
        # program's standard handles until it has seen the program end, on
        # a busy machine seconds after.
        self.output = tempfile.TemporaryFile()
        self.errors = tempfile.TemporaryFile() if stderr is None else None
        self.process = subprocess.Popen(
            command, env=dict(os.environ, DISPLAY=display_name, **env),
            stdout=self.output,
            stderr=self.errors if stderr is None else stderr)
        self.window = self._find_window(timeout=30)
        self.shown_at = time.monotonic()
        geometry = self.window.get_geometry()
        self.client = (0, 0, geometry.width, geometry.height)
        if self.framed:
            self.client = self._find_client()

    def _find_window(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(
                    "the game ended before its window appeared: status %d, %r"
                    % (self.process.returncode, _written(self.errors)))
            looked_at = time.monotonic()
            for window in self._top_level_windows():
                try:
                    if (window.id not in self.earlier and
                            window.get_wm_name() == "Zelvanor" and
                            window.get_attributes().map_state ==
                            X.IsViewable):
                        return window
                except Exception:  # windows come and go while we look
                    pass
            # The game shows its window before it starts its clock, so the
            # clock started after this look that found no window, give or
            # take the X server taking in the window's mapping. Wine takes
            # about a second to start: the launch alone tells little.
            self.launched_at = max(self.launched_at, looked_at - MAPPING_LAG)
            time.sleep(0.02)
        raise AssertionError("no window named Zelvanor appeared")

    def _top_level_windows(self):
        return self.x.screen().root.query_tree().children

    def _find_client(self):
        """The client area: the white around the spider, which starts in
        its middle, bounded by the frame on every side. Wine may show a
        frame or two before the window has its final size, so the area must
        hold still over three looks."""
        deadline = time.monotonic() + 10
        previous, steady = None, 0
        while time.monotonic() < deadline:
            geometry = self.window.get_geometry()
            whole = self._grab(0, 0, geometry.width, geometry.height)
            # Below the caption, whose text is as dark as the spider.
            skip = geometry.height // 8
            box = spider_box(whole.crop(0, skip, whole.width,
                                        whole.height - skip))
            client = None
            if box is not None:
                client = self._white_around(
                    whole, (box[0], skip + box[1], box[2], skip + box[3]))
            found = (geometry.width, geometry.height, client)
            steady = steady + 1 if found == previous and client else 0
            if steady == 2:
                return client
            previous = found
            time.sleep(0.1)
        raise AssertionError("no steady client area in the window")

    @staticmethod
    def _white_around(whole, box):
        """(left, top, width, height) of the field's white reached from just
        outside the spider's box along its middle row and column: the frame
        is neither white nor the greens of the fly."""
        def inside(x, y):
            red, green, blue = whole.at(x, y)
            return (red, green, blue) == WHITE or (green > red and
                                                    green > blue)

        def reach(x, y, dx, dy):
            # Past the disc's anti-aliased edge first.
            x, y = x + 2 * dx, y + 2 * dy
            while (0 <= x + dx < whole.width and 0 <= y + dy < whole.height
                   and inside(x + dx, y + dy)):
                x, y = x + dx, y + dy
            return x, y
        left, top, right, bottom = box
        x, y = (left + right) // 2, (top + bottom) // 2
        first_column, last_column = reach(left, y, -1, 0)[0], reach(
            right, y, 1, 0)[0]
        first_row, last_row = reach(x, top, 0, -1)[1], reach(
            x, bottom, 0, 1)[1]
        return (first_column, first_row, last_column - first_column + 1,
                last_row - first_row + 1)

    def caption(self):
        return self.window.get_wm_name()

    def launcher_ids(self):
        """What X11 desktops match to a launcher: WM_CLASS's instance and
        class."""
        return list(self.window.get_wm_class() or ())

    def window_icons(self):
        """The icons in _NET_WM_ICON, each (width, height, ARGB words)."""
        atom = self.x.intern_atom("_NET_WM_ICON")
        prop = self.window.get_full_property(atom, X.AnyPropertyType)
        words = list(prop.value) if prop is not None else []
        icons = []
        while len(words) >= 2:
            width, height = words[0], words[1]
            icons.append((width, height, words[2:2 + width * height]))
            words = words[2 + width * height:]
        return icons

    def framed_by_the_system(self):
        """None: no window system draws a frame into the window here."""
        return None

    def resize(self, width, height):
        self.window.configure(width=width, height=height)
        self.x.sync()
        deadline = time.monotonic() + 5
        while self.window.get_geometry().width != width:
            if time.monotonic() > deadline:
                raise AssertionError("the window was not resized")
            time.sleep(0.02)
        self.client = (0, 0, width, height)

    def _grab(self, x, y, width, height):
        image = self.window.get_image(x, y, width, height, X.ZPixmap,
                                      0xFFFFFFFF)
        return screenshot.from_bgrx(width, height, image.data)

    def shot_of(self, left, top, width, height):
        """That part of the window's content (physical pixels), a shot many
        times quicker than the whole."""
        return self._grab(self.client[0] + left, self.client[1] + top, width,
                          height)

    def shot(self):
        """The window's content, in physical pixels. Under Wine the window
        may yet take another size after its client area held still over
        three looks, where a busy machine stalled Wine for longer: a read
        the window no longer holds finds the client area again."""
        try:
            return self._grab(*self.client)
        except xerror.BadMatch:
            if not self.framed:
                raise
            self.client = self._find_client()
            return self._grab(*self.client)

    def count_frames(self, reference):
        """From now on the frames are counted, as the server reports what
        the game puts into its window; reference: the reference loop
        running beside it (frame_count.x11_reference), or None."""
        self.counter = x11_frames(self.display_name, self.window, self.scale,
                                  reference, merged=self.framed)

    def _xdotool(self, *args):
        # xdotool's --sync waits for good for what never comes.
        subprocess.run(["xdotool"] + list(args),
                       env=dict(os.environ, DISPLAY=self.display_name),
                       check=True, timeout=30)

    @contextlib.contextmanager
    def holding(self, *keys):
        """The keys held down in the game's window, then released."""
        self._xdotool("windowfocus", "--sync", str(self.window.id))
        self._xdotool("keydown", *keys)
        try:
            yield
        finally:
            self._xdotool("keyup", *keys)

    @contextlib.contextmanager
    def dragging(self, dx, dy, steps=4):
        """The left button pressed at the middle of the window's content, the
        pointer moved by (dx, dy) logical pixels in a few steps and held
        there, then released: real X input through XTEST, in physical
        pixels."""
        left, top, width, height = self.client
        origin = self.x.screen().root.translate_coords(self.window, 0, 0)
        x0 = origin.x + left + width // 2
        y0 = origin.y + top + height // 2
        moves = []
        for step in range(1, steps + 1):
            moves += ["mousemove",
                      str(x0 + round(dx * self.scale * step / steps)),
                      str(y0 + round(dy * self.scale * step / steps)),
                      "sleep", "0.02"]
        self._xdotool("mousemove", str(x0), str(y0), "sleep", "0.05",
                      "mousedown", "1", "sleep", "0.02", *moves)
        try:
            yield
        finally:
            self._xdotool("mouseup", "1")

    @contextlib.contextmanager
    def covering(self, left, top, width, height):
        """Another program's window, of a colour of its own (COVER), over
        that part of the window's content (physical pixels) until the block
        ends, once the screen shows it there; then taken away."""
        screen = self.x.screen()
        origin = screen.root.translate_coords(self.window, 0, 0)
        x, y = origin.x + self.client[0] + left, origin.y + self.client[1] + top
        red, green, blue = COVER
        pixel = self.x.screen().default_colormap.alloc_color(
            red * 257, green * 257, blue * 257).pixel
        cover = screen.root.create_window(
            x, y, width, height, 0, screen.root_depth,
            background_pixel=pixel, override_redirect=True)
        cover.map()
        self.x.sync()
        try:
            deadline = time.monotonic() + 10
            while True:
                image = screen.root.get_image(x + width // 2, y + height // 2,
                                              1, 1, X.ZPixmap, 0xFFFFFFFF)
                if screenshot.from_bgrx(1, 1, image.data).at(0, 0) == COVER:
                    break
                assert time.monotonic() < deadline, "the cover never showed"
                time.sleep(0.02)
            yield
        finally:
            cover.destroy()
            self.x.sync()

    def focus_elsewhere(self):
        other = self.x.screen().root.create_window(
            0, 0, 100, 50, 0, self.x.screen().root_depth)
        other.map()
        other.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()

    def focus_back(self):
        self._xdotool("windowfocus", "--sync", str(self.window.id))

    def random_keys(self, count, seconds, seed):
        """count presses and releases of random keys, modifiers included,
        spread over the seconds; all released at the end."""
        self._xdotool("windowfocus", "--sync", str(self.window.id))
        keycodes = list(range(8, 256))
        modifiers = [self.x.keysym_to_keycode(k) for k in
                     (0xFFE1, 0xFFE3, 0xFFE9, 0xFFEB, 0xFE03)]  # Shift...
        chooser = random.Random(seed)
        held = set()
        started = time.monotonic()
        for event in range(count):
            code = chooser.choice(keycodes + modifiers * 20)
            kind = X.KeyRelease if code in held else X.KeyPress
            xtest.fake_input(self.x, kind, code)
            (held.discard if kind == X.KeyRelease else held.add)(code)
            if event % 50 == 49:
                self.x.sync()
                batch_end = started + (event + 1) * seconds / count
                time.sleep(max(0, batch_end - time.monotonic()))
        for code in held:
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def request_close(self):
        """What a window manager sends when the player closes the window."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=self.window, client_type=protocols,
            data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.window.send_event(event)
        self.x.flush()

    def finish(self, timeout=5):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_game(self.process)
            raise AssertionError("the game did not end within %s s" % timeout)
        return (self.process.returncode, _written(self.output),
                _written(self.errors))

    def stop(self):
        kill_game(self.process)
        self._close_output()
        self.stop_counting()
        if getattr(self, "reference", None) is not None:
            self.reference.stop()
        with contextlib.suppress(Exception):
            self.x.close()
        take_away(getattr(self, "pad", None),
                  getattr(self, "display_watch", None))

    def _close_output(self):
        for written in (self.output, self.errors):
            if written:
                written.close()

    def display_held(self):
        """Whether the game holds the display awake, as the system sees it."""
        return self.display_watch.held()

    @contextlib.contextmanager
    def holding_by_place(self, code, key):
        """Holds the key at the place on the keyboard that code names
        (KeyboardEvent.code), which the keyboard's layout calls key: the X
        server's layout is first switched (setxkbmap) to one that has key
        there, US or French, and xdotool sends the keycode it gives key.
        """
        layout = next(name for name, places in LAYOUTS.items()
                      if places.get(code) == key)
        if layout != getattr(self, "layout", "us"):
            subprocess.run(["setxkbmap", "-layout", layout],
                           env=dict(os.environ, DISPLAY=self.display_name),
                           check=True)
            self.layout = layout
        with self.holding(key):
            yield

    def press(self, *keys):
        """The keys (X key names) pressed together in the game's window, in
        order, then released."""
        self._xdotool("windowfocus", "--sync", str(self.window.id))
        self._xdotool("key", "+".join(keys))

    def place(self):
        """(x, y, width, height) of the window on the screen. Its content
        is all of the window from then on, at whatever size it now has."""
        geometry = self.window.get_geometry()
        origin = self.x.screen().root.translate_coords(self.window, 0, 0)
        self.client = (0, 0, geometry.width, geometry.height)
        return (origin.x, origin.y, geometry.width, geometry.height)

    def screen_size(self):
        screen = self.x.screen()
        return screen.width_in_pixels, screen.height_in_pixels

    def fullscreen(self):
        """Whether the window manager has the window fullscreen."""
        state = self.window.get_full_property(
            self.x.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
        return (state is not None and self.x.intern_atom(
            "_NET_WM_STATE_FULLSCREEN") in state.value)

    def screen_shot(self):
        """All of the screen, in physical pixels."""
        width, height = self.screen_size()
        image = self.x.screen().root.get_image(0, 0, width, height,
                                               X.ZPixmap, 0xFFFFFFFF)
        return screenshot.from_bgrx(width, height, image.data)

    def other_windows(self):
        """The names of the X windows on the screen besides the game's: a
        console window under Wine is one of them."""
        names = []
        for window in self.x.screen().root.query_tree().children:
            try:
                if (window.id != self.window.id and
                        window.get_attributes().map_state == X.IsViewable):
                    names.append(window.get_wm_name())
            except Exception:  # windows come and go while we look
                pass
        return names

    def placement(self):
        """The window's (x, y, width, height) on the screen."""
        geometry = self.window.get_geometry()
        origin = self.x.screen().root.translate_coords(self.window, 0, 0)
        return origin.x, origin.y, geometry.width, geometry.height

    def placed(self, wanted, timeout):
        """Waits until the window has that placement; whether it came."""
        deadline = time.monotonic() + timeout
        while self.placement() != wanted:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    @contextlib.contextmanager
    def holding_keycodes(self, *keycodes):
        """The keys at these places of the keyboard (X keycodes) held down
        in the game's window, whatever the layout prints on them, then
        released."""
        self._xdotool("windowfocus", "--sync", str(self.window.id))
        for code in keycodes:
            xtest.fake_input(self.x, X.KeyPress, code)
        self.x.sync()
        try:
            yield
        finally:
            for code in keycodes:
                xtest.fake_input(self.x, X.KeyRelease, code)
            self.x.sync()

    def drag_by_the_caption(self, dx, dy):
        """The window moved by (dx, dy) as a player drags its caption, which
        Wine draws in the window: just above the client area."""
        left, top, width, _ = self.client
        origin = self.x.screen().root.translate_coords(self.window, 0, 0)
        x, y = origin.x + left + width // 3, origin.y + top // 2
        steps = []
        for step in range(1, 5):
            steps += ["mousemove", str(x + dx * step // 4),
                      str(y + dy * step // 4), "sleep", "0.05"]
        self._xdotool("mousemove", str(x), str(y), "sleep", "0.05",
                      "mousedown", "1", "sleep", "0.05", *steps,
                      "mouseup", "1")


def _wait_for_window_manager(display_name, process, timeout=20):
    """Until an EWMH window manager has announced itself on the root."""
    x = xdisplay.Display(display_name)
    try:
        check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        deadline = time.monotonic() + timeout
        while x.screen().root.get_full_property(check, X.AnyPropertyType) \
                is None:
            if process.poll() is not None:
                raise RuntimeError("the window manager ended: status %d"
                                   % process.returncode)
            if time.monotonic() > deadline:
                raise RuntimeError("no window manager announced itself")
            time.sleep(0.05)
    finally:
        x.close()


class managed_x11_player(x11_player):
    """The Linux program under a window manager, which puts the game's
    window into a frame of its own: the window is found among the clients
    the manager lists."""

    def _top_level_windows(self):
        clients = self.x.intern_atom("_NET_CLIENT_LIST")
        listed = self.x.screen().root.get_full_property(clients,
                                                         X.AnyPropertyType)
        return [self.x.create_resource_object("window", window_id)
                for window_id in (listed.value if listed else [])]

    def focus_elsewhere(self):
        """A window of another program takes the keyboard's focus. It is
        one the window manager leaves alone (override-redirect), so that it
        is mapped at once and the manager does not rearrange the screen."""
        root = self.x.screen().root
        other = root.create_window(0, 0, 100, 50, 0,
                                   self.x.screen().root_depth,
                                   override_redirect=True)
        other.map()
        self.x.sync()
        deadline = time.monotonic() + 5
        while other.get_attributes().map_state != X.IsViewable:
            assert time.monotonic() < deadline, "the other window never came"
            time.sleep(0.02)
        other.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()
        assert self.x.get_input_focus().focus == other, "the focus moved"
        self.other = other

    def focus_back(self):
        """The other window goes away, and the game has the focus again."""
        if getattr(self, "other", None) is not None:
            self.other.destroy()
            self.x.sync()
            self.other = None
        super().focus_back()

class wine_player(x11_player):
    """The Windows program under Wine, with no window manager: Wine draws
    the window's frame and caption into the X window itself, and makes it
    fullscreen by covering the screen with it, frame and all gone."""

    framed = True

    def framed_by_the_system(self):
        """Just outside the client area, on all four sides, lies frame
        rather than the game's white."""
        left, top, width, height = self.client
        geometry = self.window.get_geometry()
        whole = self._grab(0, 0, geometry.width, geometry.height)
        outside = [(left - 1, top + height // 4),
                   (left + width, top + height // 4),
                   (left + width // 4, top - 1),
                   (left + width // 4, top + height)]
        inside = [(left, top + height // 4),
                  (left + width - 1, top + height // 4),
                  (left + width // 4, top),
                  (left + width // 4, top + height - 1)]
        return (all(whole.at(*p) != WHITE for p in outside) and
                all(whole.at(*p) == WHITE for p in inside))

    @contextlib.contextmanager
    def holding_by_place(self, code, key):
        """Holds the key at the place on the keyboard that code names
        (KeyboardEvent.code), by its X keycode: Wine reads the layout once
        as it starts, and key is what that layout prints there."""
        with self.holding_keycodes(KEYCODES[code]):
            yield

    def fullscreen(self):
        """Whether the window covers the whole screen."""
        return self.placement() == (0, 0) + self.screen_size()

    def place(self):
        """(x, y, width, height) of the window on the screen. Its content
        is all of the window while it covers the screen, and the client
        area within Wine's frame otherwise."""
        if self.fullscreen():
            if self.client[2:] != self.screen_size():
                self.windowed_client = self.client
            self.client = (0, 0) + self.screen_size()
        elif getattr(self, "windowed_client", None) is not None:
            self.client = self.windowed_client
        return self.placement()


class wine_started_player(wine_player):
    """The game started by another program that waits for it (cmd's
    start): killing that program leaves the game running, so ending it
    means closing its window."""

    def finish(self, timeout=5):
        """(that program's status, which is the game's, b"", b"")."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not end within %s s" % timeout)
        return self.process.returncode, b"", b""

    def stop(self):
        if self.process.poll() is None:
            with contextlib.suppress(Exception):
                self.request_close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                # The game itself ends with the X server, at the session's
                # end.
                self.process.kill()
                self.process.wait()
        self._close_output()
        with contextlib.suppress(Exception):
            self.x.close()


def _take_the_terminal():
    """In the child, before the shell starts: its standard input, the
    pseudo-terminal, becomes the new session's controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class wine_terminal_player(wine_player):
    """The game started from a shell in a pseudo-terminal, as a player
    starts it from a terminal window; the shell says the game's status when
    it ends."""

    def __init__(self, command, display_name, env, scale):
        self.display_name = display_name
        self.scale = scale
        self.x = xdisplay.Display(display_name)
        self.earlier = {window.id for window in self._top_level_windows()}
        self.launched_at = time.monotonic()
        self.terminal, follower = pty.openpty()
        self.process = subprocess.Popen(
            ["bash", "-c", '"$@"; echo "status $?"', "bash"] + command,
            env=dict(os.environ, DISPLAY=display_name, **env),
            stdin=follower, stdout=follower, stderr=follower,
            start_new_session=True, preexec_fn=_take_the_terminal)
        os.close(follower)
        self.window = self._find_window(timeout=30)
        self.shown_at = time.monotonic()
        self.client = self._find_client()

    def type_ctrl_c(self):
        """Ctrl+C typed in the terminal."""
        os.write(self.terminal, b"\x03")

    def finish(self, timeout=5):
        """Waits for the shell to end: (its status, what the terminal
        showed)."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not end within %s s" % timeout)
        shown = b""
        while select.select([self.terminal], [], [], 0.5)[0]:
            try:
                chunk = os.read(self.terminal, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            shown += chunk
        return self.process.returncode, shown

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        with contextlib.suppress(Exception):
            self.x.close()
        with contextlib.suppress(OSError):
            os.close(self.terminal)
