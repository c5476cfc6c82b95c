"""The web program in a browser, from a static server on 127.0.0.1 that the
session starts and stops. The page is served from a subdirectory, as many
hosts serve it. One adapter plays every browser engine through a small
driver of its own (browser_chromium.py, browser_firefox.py,
browser_webkit.py), which says what more than the common it can do.
"""

import contextlib
import functools
import http.server
import math
import os
import posixpath
import shutil
import tempfile
import threading
import time
import urllib.parse

import browser_chromium
import browser_firefox
import browser_webkit
from player import player as declared_player
from profiles import PROFILES
from screenshot import HEIGHT, WIDTH, screenshot

ENGINES = {"chromium": browser_chromium, "firefox": browser_firefox,
           "webkit": browser_webkit}

# The keys' values in WebDriver's input actions.
KEYS = {"Right": "\ue014", "Left": "\ue012", "Up": "\ue013", "Down": "\ue015",
        "PageDown": "\ue00f"}
# The quiet line under the field takes 21 CSS pixels.
HINT = 21


# The game runs, and its canvas has the size its place on the page asks for
# (snapped to whole device pixels). A browser's error page has no canvas.
READY = """
const canvas = document.getElementById("field");
return canvas !== null && typeof Module === "object" &&
    Module.calledRun === true && Math.abs(
        canvas.width - canvas.getBoundingClientRect().width *
        devicePixelRatio) < 1;
"""

HINT_TEXT = "return document.getElementById('hint').textContent"

# A pointer dragged by (dx, dy) CSS pixels from where it went down, in this
# many moves.
DRAG_STEPS = 4


# A stand-in for the Gamepad API, in the page before any of its scripts (or,
# where the engine's driver cannot put it there, once the page has loaded:
# the game asks for the pads in each frame): one pad of the standard mapping
# (17 buttons, 12 to 15 the d-pad; axes 0 and 1 the left stick), plugged
# in, which the check sets through window.zelvanorTestPad ({buttons: "UR",
# stick: [x, y]}, or null for none).
STAND_IN_GAMEPADS = """
window.zelvanorTestPad = {buttons: "", stick: [0, 0]};
Navigator.prototype.getGamepads = function () {
    const state = window.zelvanorTestPad;
    if (!state) {
        return [null, null, null, null];
    }
    const held = {12: "U", 13: "D", 14: "L", 15: "R"};
    const buttons = [];
    for (let i = 0; i < 17; i++) {
        const pressed = i in held && state.buttons.includes(held[i]);
        buttons.push({pressed: pressed, touched: pressed,
                      value: pressed ? 1 : 0});
    }
    return [{id: "Zelvanor test pad (STANDARD GAMEPAD)", index: 0,
             connected: true, mapping: "standard",
             timestamp: performance.now(), buttons: buttons,
             axes: [state.stick[0], state.stick[1], 0, 0]},
            null, null, null];
};
"""


# A stand-in for the screen wake lock, in the page before any of its
# scripts (or once it has loaded: the game asks for it only once someone
# plays): it grants every request and counts the locks not yet released.
STAND_IN_WAKE_LOCK = """
window.zelvanorWakeLocks = 0;
const zelvanorWakeLock = {
    request: function (type) {
        if (type !== "screen") {
            return Promise.reject(new TypeError(type));
        }
        window.zelvanorWakeLocks++;
        const lock = {type: type, released: false, onrelease: null,
                      addEventListener: function () {},
                      release: function () {
                          if (!this.released) {
                              this.released = true;
                              window.zelvanorWakeLocks--;
                          }
                          return Promise.resolve();
                      }};
        return Promise.resolve(lock);
    }
};
Object.defineProperty(Navigator.prototype, "wakeLock",
                      {configurable: true, get: () => zelvanorWakeLock});
"""


# Counts the animation frames the browser delivers to the page, in the page
# before any of its scripts (or once it has loaded: a check only ever takes
# differences of the count): the game steps once in each of them, so a check
# judges its steps by these rather than by the clock of a machine that may
# be too busy to make 60 a second. It also keeps the last moment at which
# the game's main had not yet been called, and so its clock not started;
# and counts the animation frames asked for outside any animation frame
# (an animation frame's callbacks and the microtasks after them run before
# any other task, and a message posted in it is handled once it has been
# rendered).
FRAME_COUNTER = """
window.zelvanorFrames = 0;
window.zelvanorFramesAskedBetween = 0;
let zelvanorInFrame = false;
const zelvanorFrameEnds = new MessageChannel();
zelvanorFrameEnds.port1.onmessage = () => { zelvanorInFrame = false; };
const zelvanorAsk = window.requestAnimationFrame;
window.requestAnimationFrame = function (callback) {
    if (!zelvanorInFrame) {
        window.zelvanorFramesAskedBetween++;
    }
    return zelvanorAsk.call(window, function (time) {
        if (!zelvanorInFrame) {
            zelvanorInFrame = true;
            zelvanorFrameEnds.port2.postMessage(null);
        }
        return callback(time);
    });
};
(function count() {
    requestAnimationFrame(function () {
        window.zelvanorFrames++;
        if (!(typeof Module === "object" && Module.calledRun === true)) {
            window.zelvanorNotStartedAt = performance.now();
        }
        count();
    });
})();
"""


class web_pad:
    """The stand-in pad, set as pads.pad_file sets the others."""

    def __init__(self, driver):
        self.driver = driver

    def set(self, buttons="", stick=(0, 0)):
        state = None if buttons is None else {"buttons": buttons,
                                              "stick": list(stick)}
        self.driver.run("window.zelvanorTestPad = arguments[0]", state)


class quiet_handler(http.server.SimpleHTTPRequestHandler):
    """Files from the folder; a request for one of the names in failing,
    or any request while offline, is answered by closing the connection,
    as a network that is down fails it. A name the server's moved maps to
    another ("./" the folder's own address) is answered with a redirect
    there, as a host that keeps the file elsewhere. Every file is sent
    whole: Python's server tells a file unchanged since a time to the
    second, and takes one uploaded in the second it was last fetched for
    the one before."""

    failing = ()

    def do_GET(self):
        del self.headers["If-Modified-Since"]
        path = urllib.parse.urlsplit(self.path).path
        name = os.path.basename(path) or "./"
        if self.server.offline or name in self.failing:
            self.close_connection = True
            return
        if name in self.server.moved:
            place = self.server.moved[name]
            self.send_response(302)
            self.send_header("Location", posixpath.join(
                posixpath.dirname(path), "" if place == "./" else place))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def static_server(folder, failing=()):
    """Serves folder's parent; yields the server, with the folder's
    address, and offline to be set while the network is to be down."""
    handler = functools.partial(
        type("handler", (quiet_handler,), {"failing": tuple(failing)}),
        directory=os.path.dirname(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.offline = False
    server.moved = {}
    server.address = "http://127.0.0.1:%d/%s/" % (server.server_address[1],
                                                  os.path.basename(folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()


class web_target:
    """browser: the engine, "chromium", "firefox" or "webkit"; scale: the
    display's pixel ratio; size: the CSS size the field gets from the
    browser window; unlimited: the frame-rate limit off; phone: the CSS size
    of a phone's screen, emulated with touch at that pixel ratio. A phone's
    field is fitted to the screen above the hint, so size is then left to
    the page."""

    def __init__(self, folder, browser="chromium", scale=1, size=(800, 600),
                 unlimited=False, phone=None, profile=None):
        self.folder = os.path.abspath(folder)
        self.profile = profile or PROFILES["web"]
        self.game = self.folder
        self.engine = ENGINES[browser]
        self.scale = scale
        self.size = size
        self.unlimited = unlimited
        self.phone = phone
        engine = self.engine.CAN
        self.can = {"focus", "pointer", "offline", "one to one"}
        # A part of the field, or the rows about the spider, shot alone;
        # the animation frames the page asks for, counted where the display
        # paces them.
        self.can |= {"part shots", "band shots", "frames asked"}
        # A phone has no arrow keys to scroll a page with, and the game's
        # page keeps still under a finger (its own check).
        if phone:
            self.can |= {"touch"}
        else:
            self.can |= {"mouse", "page"}
        # A stand-in navigator.getGamepads, set in the game's own tab only;
        # in a tab in the background the game does not run at all.
        self.can.add("pad")
        # A stand-in wake lock, as the pads.
        self.can.add("screen wake")
        # The page's own: what it says when it cannot start; its policy and
        # a bad setting in its address, as the console reports them
        # (WebKit's driver has no console); its
        # canvas's name (Firefox's has neither an accessibility tree nor
        # WebDriver's computed role and name).
        self.can.add("page load")
        if "console" in engine:
            self.can |= {"console", "page policy", "bad setting named"}
        if "accessible name" in engine:
            self.can.add("accessible name")
        # Whether the browser would install the page: Chromium alone says.
        if "installability" in engine:
            self.can.add("installability")
        # Keys by their place on the keyboard, by name alone in a US
        # layout where the profile says so.
        self.can.add("keys by place")
        if self.profile.letters_layout == "us":
            self.can.add("keys by name")

    def letters_laid_out(self):
        """The browser's driver sends each key in its own layout."""
        return contextlib.nullcontext()

    @contextlib.contextmanager
    def session(self):
        home = tempfile.mkdtemp(prefix="zelvanor-web-")
        served = os.path.join(home, "games")
        os.makedirs(served)
        self.site = os.path.join(served, "zelvanor")
        os.symlink(self.folder, self.site)
        chromium_only = {}
        if self.unlimited:
            chromium_only["unlimited"] = True
        if self.phone:
            chromium_only["phone"] = True
        width, height = self.phone or (self.size[0], self.size[1] + HINT)
        try:
            with static_server(self.site) as server, \
                    self.engine.start(home, width, height, self.scale,
                                      **chromium_only) as driver:
                self.server = server
                self.driver = driver
                # Scripts run in the game's page before its own, or where
                # the driver cannot put them there, once it has loaded.
                self.later = []
                self.put_in_the_page(FRAME_COUNTER)
                yield self
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def put_in_the_page(self, script):
        if "preload" in self.driver.can:
            self.driver.preload(script)
        else:
            self.later.append(script)

    def launch(self, wrapper=(), pad=False, screen_idle=None, page=""):
        """pad: with a stand-in pad plugged in, the player's pad;
        screen_idle: the seconds without input after which the game lets
        the screen sleep, with a stand-in wake lock to show it; page: the
        page's address within its folder, "index.html" say."""
        if pad:
            self.put_in_the_page(STAND_IN_GAMEPADS)
        query = ""
        if screen_idle is not None:
            self.put_in_the_page(STAND_IN_WAKE_LOCK)
            query = "?screen-idle-seconds=%s" % screen_idle
        player = web_player(self, page + query)
        player.pad = web_pad(self.driver) if pad else None
        player.profile = self.profile
        player.can = self.can
        return player

    def site_of_its_own(self, moved=None):
        """From now on the page's address serves a folder of the check's
        own, which it returns, empty until the check puts files in it; a
        name in moved is answered with a redirect to the one it maps to
        ("./" the folder's own address)."""
        os.remove(self.site)
        os.makedirs(self.site)
        self.server.moved = dict(moved or {})
        return self.site

    @contextlib.contextmanager
    def serving_a_copy(self, change, failing=()):
        """The page served from a copy of the game's folder that
        change(folder) altered first, requests for the files named in
        failing failing as without a network; yields the copy's
        address."""
        home = tempfile.mkdtemp(prefix="zelvanor-copy-")
        folder = os.path.join(home, "zelvanor")
        os.makedirs(folder)
        try:
            for name in os.listdir(self.folder):
                if os.path.isfile(os.path.join(self.folder, name)):
                    shutil.copy(os.path.join(self.folder, name), folder)
            change(folder)
            with static_server(folder, failing) as server:
                yield server.address
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def visit(self, address):
        """Opens the page at address without waiting for the game."""
        self.driver.visit(address)

    def hint_within(self, seconds, wanted):
        """The line under the field once it reads wanted, or as it reads
        after that many seconds."""
        deadline = time.monotonic() + seconds
        while True:
            text = self.driver.run(HINT_TEXT)
            if text == wanted or time.monotonic() > deadline:
                return text
            time.sleep(0.05)


class web_player(declared_player):
    def __init__(self, target, page=""):
        self.target = target
        self.driver = target.driver
        self.launched_at = time.monotonic()
        self.address = target.server.address + page
        self.driver.visit(self.address)
        self._wait_until_ready()

    def _wait_until_ready(self):
        for script in self.target.later:
            self.driver.run(script)
        deadline = time.monotonic() + 10
        while not self.driver.run(READY):
            if time.monotonic() > deadline:
                raise AssertionError("the game did not start in the page")
            time.sleep(0.02)
        self.shown_at = time.monotonic()
        # Loading and compiling the page's module takes a while: the game's
        # clock started later than the visit, after the page last saw it
        # not started.
        asked_at = time.monotonic()
        now, not_started = self.driver.run(
            "return [performance.now(), window.zelvanorNotStartedAt]")
        if not_started is not None:
            self.launched_at = max(self.launched_at,
                                   asked_at - (now - not_started) / 1000)

    def reload(self):
        self.driver.reload()
        self._wait_until_ready()

    def revisit(self):
        """The page opened again at the address it was launched at, where
        a reload would open the one a redirect led to."""
        self.driver.visit(self.address)
        self._wait_until_ready()

    def caption(self):
        return self.driver.run("return document.title")

    def framed_by_the_system(self):
        return None

    def _capture(self, clip=None):
        image = self.driver.screenshot(clip).convert("RGB")
        return screenshot(image.width, image.height, image.tobytes())

    def page_shot(self):
        return self._capture()

    def _field_box(self):
        """The device pixel ratio, and the canvas's box (left, top, right,
        bottom) snapped to whole device pixels. Each edge is snapped on its
        own, from fractional CSS pixels, so that now and then a box comes a
        pixel short of the backing store that the game sized from the same
        numbers (Chromium emulating a phone's ratio): its drawing is judged
        at the backing store's size, and whether the browser shows that
        unstretched is for the one-to-one check to say."""
        ratio, left, top, right, bottom, width, height = self.driver.run(
            "const canvas = document.getElementById('field');"
            "const r = canvas.getBoundingClientRect();"
            "return [devicePixelRatio,"
            "        Math.round(r.left * devicePixelRatio),"
            "        Math.round(r.top * devicePixelRatio),"
            "        Math.round(r.right * devicePixelRatio),"
            "        Math.round(r.bottom * devicePixelRatio),"
            "        canvas.width, canvas.height];")
        if abs(right - left - width) == 1:
            right = left + width
        if abs(bottom - top - height) == 1:
            bottom = top + height
        return ratio, [left, top, right, bottom]

    def shot(self):
        """The canvas as the browser shows it, in device pixels: its box
        snapped to whole device pixels, and only that box captured."""
        ratio, box = self._field_box()
        width, height = box[2] - box[0], box[3] - box[1]
        shot = self._capture({"x": box[0] / ratio, "y": box[1] / ratio,
                              "width": width / ratio,
                              "height": height / ratio})
        if (shot.width, shot.height) == (width, height):
            return shot
        # Where the browser rounds the clip to other device pixels.
        return self.page_shot().crop(box[0], box[1], width, height)

    def shot_of(self, left, top, width, height):
        """That part of the canvas (device pixels), captured alone: a
        smaller picture is quicker to take. None where the browser rounds
        it to other device pixels. The canvas's box is read once: the
        page is not laid out again while the field is followed."""
        if getattr(self, "_box_for_parts", None) is None:
            self._box_for_parts = self._field_box()
        ratio, box = self._box_for_parts
        part = self._capture({"x": (box[0] + left) / ratio,
                              "y": (box[1] + top) / ratio,
                              "width": width / ratio,
                              "height": height / ratio})
        return part if (part.width, part.height) == (width, height) else None

    def band_shot(self, first, last):
        """For following the spider along a row where frames are counted:
        a shot of the field's rows first to last alone, a few times quicker
        to take than the whole field, as a picture of the whole field with
        white in place of the rest. The canvas's box is read now; the shot
        is taken when the function given is called, which gives None where
        the browser would round the band to other device pixels. None
        where frames are not counted or the pixel ratio is fractional."""
        if not self.frames_counted():
            return None
        ratio, box = self._field_box()
        if ratio != int(ratio):
            return None
        width, height = box[2] - box[0], box[3] - box[1]
        scale = min(width / WIDTH, height / HEIGHT)
        top = max(0, math.floor(first * scale))
        bottom = min(height, math.ceil((last + 1) * scale))

        def take():
            band = self._capture({"x": box[0] / ratio,
                                  "y": (box[1] + top) / ratio,
                                  "width": width / ratio,
                                  "height": (bottom - top) / ratio})
            if (band.width, band.height) != (width, bottom - top):
                return None
            white = b"\xff" * (width * 3)
            return screenshot(width, height, white * top + band.data +
                              white * (height - bottom))
        return take

    def frames_counted(self):
        """Whether the game steps once in each animation frame: not with the
        frame-rate limit off or frames the display does not pace, where the
        game keeps to 60 a second of them."""
        return not self.target.unlimited and "paced frames" in self.driver.can

    def frames(self):
        """The animation frames the browser has delivered to the page, in
        each of which the game takes a step; None where they are not
        counted."""
        if not self.frames_counted():
            return None
        return self.driver.run("return window.zelvanorFrames")

    def frames_asked_between(self):
        """The animation frames the page has asked for outside any
        animation frame (from a timer, say); None where frames are not
        counted."""
        if not self.frames_counted():
            return None
        return self.driver.run("return window.zelvanorFramesAskedBetween")

    def holding(self, *keys):
        return self._holding_values(*[KEYS[key] for key in keys])

    def press(self, key):
        self.driver.keys(True, [KEYS[key]])
        self.driver.keys(False, [KEYS[key]])

    def _middle(self):
        return self.driver.run("return [innerWidth / 2, innerHeight / 2]")

    @contextlib.contextmanager
    def dragging(self, dx, dy):
        """A finger (on a phone) or the mouse's button (elsewhere) goes down
        at the middle of the page, moves by (dx, dy) CSS pixels in a few
        steps and stays there until the block ends, then lifts."""
        x, y = self._middle()
        path = [(x + dx * i / DRAG_STEPS, y + dy * i / DRAG_STEPS)
                for i in range(1, DRAG_STEPS + 1)]
        self._held = path[-1]
        if self.target.phone:
            self.driver.touch([(x, y)])
            for point in path:
                self.driver.touch([point])
        else:
            self.driver.mouse("down", x, y)
            for point in path:
                self.driver.mouse("move", *point)
        try:
            yield
        finally:
            if self.target.phone:
                self.driver.touch([])
            else:
                self.driver.mouse("up", *path[-1])

    def second_finger_drags(self, dx, dy):
        """While a drag is held: another finger goes down a little below
        the first, drags by (dx, dy) CSS pixels and lifts."""
        x, y = self._held[0], self._held[1] + 100
        self.driver.touch([self._held, (x, y)])
        for i in range(1, DRAG_STEPS + 1):
            self.driver.touch([self._held, (x + dx * i / DRAG_STEPS,
                                            y + dy * i / DRAG_STEPS)])
        self.driver.touch([self._held])

    def double_tap(self):
        x, y = self._middle()
        for tap in range(2):
            self.driver.touch([(x, y)])
            self.driver.touch([])
            time.sleep(0.05)

    def pinch(self):
        """Two fingers spread apart from the middle, as to zoom in."""
        x, y = self._middle()
        for step in range(6):
            self.driver.touch([(x - 10 - 20 * step, y),
                               (x + 10 + 20 * step, y)])
        self.driver.touch([])

    def view(self):
        """How far the page scrolled and how far it is zoomed."""
        return self.driver.run(
            "return [scrollX, scrollY, visualViewport.scale]")

    def hint(self):
        return self.driver.run(HINT_TEXT)

    def installability_errors(self):
        return self.driver.installability_errors()

    def wait_until_offline_ready(self, timeout=10):
        """Until the service worker is active and controls the page."""
        self.driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "navigator.serviceWorker.ready.then(() => {"
            "  if (navigator.serviceWorker.controller) { done(); return; }"
            "  navigator.serviceWorker.addEventListener("
            "      'controllerchange', () => done());"
            "});", timeout)

    def look_for_update(self, timeout=10):
        """Has the browser look for a new service worker, as it does on a
        visit; the state a new one ends its install in ("activated", or
        "redundant" where its install failed), or None for none. A worker
        still activating is waited for."""
        return self.driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "const settled = worker => new Promise(resolve => {"
            "  const over = () => worker.state === 'activated' ||"
            "                     worker.state === 'redundant';"
            "  if (over()) { resolve(worker.state); return; }"
            "  worker.addEventListener('statechange',"
            "      () => { if (over()) resolve(worker.state); });"
            "});"
            "navigator.serviceWorker.getRegistration().then(registration => {"
            "  let found = null;"
            "  registration.addEventListener('updatefound',"
            "      () => { found = found || registration.installing; });"
            "  return registration.update().then(() => {"
            "    const active = registration.active;"
            "    const activating = active && active.state === 'activating';"
            "    const worker = found || registration.installing ||"
            "        registration.waiting || (activating ? active : null);"
            "    return worker ? settled(worker) : null;"
            "  });"
            "})"
            "  .then(done, error => done('update: ' + error));", timeout)

    def kept(self, timeout=10):
        """What the page's origin keeps in its caches: each cache's name,
        with the SHA-256 (hex) of each address's file in it."""
        return self.driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "const hex = bytes => Array.from(new Uint8Array(bytes),"
            "    byte => byte.toString(16).padStart(2, '0')).join('');"
            "(async () => {"
            "  const kept = {};"
            "  for (const name of await caches.keys()) {"
            "    const cache = await caches.open(name);"
            "    kept[name] = {};"
            "    for (const request of await cache.keys()) {"
            "      const body = await (await cache.match(request))"
            "          .arrayBuffer();"
            "      kept[name][request.url] ="
            "          hex(await crypto.subtle.digest('SHA-256', body));"
            "    }"
            "  }"
            "  return kept;"
            "})().then(done, error => done('caches: ' + error));", timeout)

    def network(self, online):
        """The network down: the page's server fails every request."""
        self.target.server.offline = not online

    def make_page_taller(self):
        """Content below the game, as a page that embeds it may have. Its
        scroll bar is hidden, so that it neither covers the canvas in shots
        nor changes the window's width."""
        self.driver.run(
            "document.documentElement.style.scrollbarWidth = 'none';"
            "document.body.style.overflow = 'visible';"
            "document.body.style.height = 'auto';"
            "const tall = document.createElement('div');"
            "tall.style.height = '3000px';"
            "document.body.appendChild(tall);")

    def scrolled(self):
        return self.driver.run("return document.scrollingElement.scrollTop")

    def display_held(self):
        """Whether the page holds a screen wake lock."""
        return self.driver.run("return window.zelvanorWakeLocks") > 0

    def focus_elsewhere(self):
        self.driver.new_tab()

    def focus_back(self):
        self.driver.back()

    def console(self):
        return self.driver.console()

    def stop(self):
        pass

    @contextlib.contextmanager
    def holding_by_place(self, code, key):
        """Holds the key at the place on the keyboard that code names
        (KeyboardEvent.code), which the keyboard's layout calls key: a
        French keyboard's KeyW is "z". Where the driver sends keys by name
        alone, the key as a US keyboard has it."""
        if "keys by place" not in self.driver.can:
            with self._holding_values(key):
                yield
            return
        self.driver.key_by_place(True, code, key)
        try:
            yield
        finally:
            self.driver.key_by_place(False, code, key)

    @contextlib.contextmanager
    def _holding_values(self, *values):
        self.driver.keys(True, values)
        try:
            yield
        finally:
            self.driver.keys(False, values)

    def inline_script_runs(self):
        """Whether a script written into the page itself runs; the page's
        policy refuses it and says so in the console."""
        return self.driver.run(
            "const script = document.createElement('script');"
            "script.textContent = 'window.zelvanorInline = true;';"
            "document.body.appendChild(script);"
            "return window.zelvanorInline === true;")

    def canvas_accessibility(self):
        """The canvas's role and name as a screen reader gets them."""
        return self.driver.role_and_name("#field")
