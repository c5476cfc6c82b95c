"""The web program in headless Chromium, driven through WebDriver (Selenium
and chromedriver) with real key events and, through the DevTools protocol,
real mouse and touch events, from a static server on 127.0.0.1 that the
session starts and stops. The page is served from a subdirectory, as many
hosts serve it. A phone is Chromium's mobile emulation with touch on.
"""

import base64
import contextlib
import functools
import http.server
import io
import os
import shutil
import tempfile
import threading
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from screenshot import screenshot

KEYS = {"Right": Keys.ARROW_RIGHT, "Left": Keys.ARROW_LEFT,
        "Up": Keys.ARROW_UP, "Down": Keys.ARROW_DOWN,
        "PageDown": Keys.PAGE_DOWN}
# The quiet line under the field takes 21 CSS pixels.
HINT = 21


# The game runs, and its canvas has the size its place on the page asks for
# (snapped to whole device pixels).
READY = """
const canvas = document.getElementById("field");
const place = canvas.getBoundingClientRect();
return typeof Module === "object" && Module.calledRun === true &&
    Math.abs(canvas.width - place.width * devicePixelRatio) < 1;
"""

# A pointer dragged by (dx, dy) CSS pixels from where it went down, in this
# many moves.
DRAG_STEPS = 4


# A stand-in for the Gamepad API, in the page before any of its scripts: one
# pad of the standard mapping (17 buttons, 12 to 15 the d-pad; axes 0 and 1
# the left stick), plugged in, which the check sets through
# window.zelvanorTestPad ({buttons: "UR", stick: [x, y]}, or null for none).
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


# Counts the animation frames the browser delivers to the page, in the page
# before any of its scripts: the game steps once in each of them, so a check
# judges its steps by these rather than by the clock of a machine that may
# be too busy to make 60 a second. It also keeps the last moment at which
# the game's main had not yet been called, and so its clock not started.
FRAME_COUNTER = """
window.zelvanorFrames = 0;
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
        self.driver.execute_script("window.zelvanorTestPad = arguments[0]",
                                   state)


class quiet_handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def static_server(folder):
    """Serves folder's parent; yields the folder's address."""
    handler = functools.partial(quiet_handler,
                                directory=os.path.dirname(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/%s/" % (server.server_address[1],
                                          os.path.basename(folder))
    finally:
        server.shutdown()
        server.server_close()


def chromium(profile, width, height, scale=1, unlimited=False):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # A closed network: no background connections, no sync, no updates.
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-quic", "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height),
                     "--force-device-scale-factor=%g" % scale]:
        options.add_argument(argument)
    if unlimited:
        # Animation frames as fast as the browser can make them, standing
        # in for a display far faster than 60 Hz.
        options.add_argument("--disable-frame-rate-limit")
        options.add_argument("--disable-gpu-vsync")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                            options=options)


class web_target:
    """scale: the display's pixel ratio; size: the CSS size the field gets
    from the browser window; unlimited: the frame-rate limit off; phone: the
    CSS size of a phone's screen, emulated with touch at that pixel ratio.
    A phone's field is fitted to the screen above the hint, so size is
    then left to the page."""

    def __init__(self, folder, scale=1, size=(800, 600), unlimited=False,
                 phone=None):
        self.folder = os.path.abspath(folder)
        self.game = self.folder
        self.scale = scale
        self.size = size
        self.unlimited = unlimited
        self.phone = phone
        self.can = {"focus", "console", "pointer", "offline", "one to one"}
        # A phone has no arrow keys to scroll a page with, and the game's
        # page keeps still under a finger (its own check).
        if phone:
            self.can |= {"touch"}
        else:
            self.can |= {"mouse", "page"}
        # A stand-in navigator.getGamepads, set in the game's own tab only;
        # in a tab in the background the game does not run at all.
        self.can.add("pad")
        # The page's own: what it says when it cannot start, its policy,
        # its canvas's name; keys by their place on the keyboard.
        self.can |= {"page load", "page policy", "accessible name",
                     "keys by place"}

    @contextlib.contextmanager
    def session(self):
        home = tempfile.mkdtemp(prefix="zelvanor-web-")
        served = os.path.join(home, "games")
        os.makedirs(served)
        os.symlink(self.folder, os.path.join(served, "zelvanor"))
        try:
            with static_server(os.path.join(served, "zelvanor")) as address:
                self.address = address
                width, height = self.phone or (self.size[0],
                                               self.size[1] + HINT)
                self.driver = chromium(os.path.join(home, "profile"),
                                       width, height, self.scale,
                                       self.unlimited)
                try:
                    self.driver.execute_cdp_cmd(
                        "Page.addScriptToEvaluateOnNewDocument",
                        {"source": FRAME_COUNTER})
                    self._size_viewport(width, height)
                    if self.phone:
                        self._emulate_phone(width, height)
                    yield self
                finally:
                    self.driver.quit()
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def _size_viewport(self, width, height):
        """The window's size is its outer size; the page gets what is left
        inside the browser's own frame."""
        self.driver.get("about:blank")
        frame = self.driver.execute_script(
            "return [outerWidth - innerWidth, outerHeight - innerHeight]")
        self.driver.set_window_size(width + frame[0], height + frame[1])

    def _emulate_phone(self, width, height):
        """A phone's screen, touch and viewport rules. The browser also runs
        at the phone's pixel ratio, so that the page is composed in device
        pixels as on a phone (the emulation alone scales a page drawn in CSS
        pixels)."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": self.scale,
            "mobile": True})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {
            "enabled": True, "maxTouchPoints": 5})

    def launch(self, wrapper=(), pad=False):
        """pad: with a stand-in pad plugged in, the player's pad."""
        if pad:
            self.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument",
                {"source": STAND_IN_GAMEPADS})
        player = web_player(self)
        player.pad = web_pad(self.driver) if pad else None
        return player


    @contextlib.contextmanager
    def serving_a_copy(self, change):
        """The page served from a copy of the game's folder that
        change(folder) altered first; yields the copy's address."""
        home = tempfile.mkdtemp(prefix="zelvanor-copy-")
        folder = os.path.join(home, "zelvanor")
        os.makedirs(folder)
        try:
            for name in os.listdir(self.folder):
                if os.path.isfile(os.path.join(self.folder, name)):
                    shutil.copy(os.path.join(self.folder, name), folder)
            change(folder)
            with static_server(folder) as address:
                yield address
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def visit(self, address, blocked=(), before=None):
        """Opens the page at address without waiting for the game: requests
        to URLs matching blocked fail as without a network, and the script
        before runs in the page before any of its own."""
        if blocked:
            self.driver.execute_cdp_cmd("Network.enable", {})
            self.driver.execute_cdp_cmd("Network.setBlockedURLs",
                                        {"urls": list(blocked)})
        if before:
            self.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument", {"source": before})
        self.driver.get(address)

    def hint_within(self, seconds, wanted):
        """The line under the field once it reads wanted, or as it reads
        after that many seconds."""
        deadline = time.monotonic() + seconds
        while True:
            text = self.driver.find_element(By.ID, "hint").text
            if text == wanted or time.monotonic() > deadline:
                return text
            time.sleep(0.05)


class web_player:
    def __init__(self, target):
        self.target = target
        self.driver = target.driver
        self.launched_at = time.monotonic()
        self.driver.get(target.address)
        self.page = self.driver.current_window_handle
        self._wait_until_ready()

    def _wait_until_ready(self):
        self.canvas = self.driver.find_element(By.ID, "field")
        deadline = time.monotonic() + 10
        while not self.driver.execute_script(READY):
            if time.monotonic() > deadline:
                raise AssertionError("the game did not start in the page")
            time.sleep(0.02)
        self.shown_at = time.monotonic()
        # Loading and compiling the page's module takes a while: the game's
        # clock started later than the visit, after the page last saw it
        # not started.
        asked_at = time.monotonic()
        now, not_started = self.driver.execute_script(
            "return [performance.now(), window.zelvanorNotStartedAt]")
        if not_started is not None:
            self.launched_at = max(self.launched_at,
                                   asked_at - (now - not_started) / 1000)

    def reload(self):
        self.driver.refresh()
        self._wait_until_ready()

    def caption(self):
        return self.driver.title

    def framed_by_the_system(self):
        return None

    def _capture(self, **clip):
        """A PNG of the page, or of the clip's box (CSS pixels) in device
        pixels; encoded for speed, so that taking it does not starve the
        page of the frames it is being watched for."""
        parameters = {"format": "png", "optimizeForSpeed": True}
        if clip:
            parameters["clip"] = dict(clip, scale=1)
        page = self.driver.execute_cdp_cmd("Page.captureScreenshot",
                                           parameters)
        image = Image.open(io.BytesIO(base64.b64decode(page["data"])))
        image = image.convert("RGB")
        return screenshot(image.width, image.height, image.tobytes())

    def page_shot(self):
        return self._capture()

    def shot(self):
        """The canvas as the browser shows it, in device pixels: its box
        snapped to whole device pixels, and only that box captured."""
        ratio, *box = self.driver.execute_script(
            "const r = document.getElementById('field')"
            "    .getBoundingClientRect();"
            "return [devicePixelRatio,"
            "        Math.round(r.left * devicePixelRatio),"
            "        Math.round(r.top * devicePixelRatio),"
            "        Math.round(r.right * devicePixelRatio),"
            "        Math.round(r.bottom * devicePixelRatio)];")
        width, height = box[2] - box[0], box[3] - box[1]
        shot = self._capture(x=box[0] / ratio, y=box[1] / ratio,
                             width=width / ratio, height=height / ratio)
        if (shot.width, shot.height) == (width, height):
            return shot
        # Where the browser rounds the clip to other device pixels.
        return self.page_shot().crop(box[0], box[1], width, height)

    def frames(self):
        """The animation frames the browser has delivered to the page, in
        each of which the game takes a step; None with the frame-rate limit
        off, where the game keeps to 60 a second of them."""
        if self.target.unlimited:
            return None
        return self.driver.execute_script("return window.zelvanorFrames")

    @contextlib.contextmanager
    def holding(self, *keys):
        actions = ActionChains(self.driver)
        for key in keys:
            actions.key_down(KEYS[key])
        actions.perform()
        try:
            yield
        finally:
            actions = ActionChains(self.driver)
            for key in keys:
                actions.key_up(KEYS[key])
            actions.perform()

    def press(self, key):
        ActionChains(self.driver).send_keys(KEYS[key]).perform()

    def _middle(self):
        return self.driver.execute_script(
            "return [innerWidth / 2, innerHeight / 2]")

    def _cdp(self, command, **parameters):
        self.driver.execute_cdp_cmd(command, parameters)

    def _touch(self, kind, points):
        self._cdp("Input.dispatchTouchEvent", type=kind, touchPoints=[
            {"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)])

    def _mouse(self, kind, x, y):
        self._cdp("Input.dispatchMouseEvent", type=kind, x=x, y=y,
                  button="left", buttons=0 if kind == "mouseReleased" else 1,
                  clickCount=1)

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
            self._touch("touchStart", [(x, y)])
            for point in path:
                self._touch("touchMove", [point])
        else:
            self._mouse("mousePressed", x, y)
            for point in path:
                self._mouse("mouseMoved", *point)
        try:
            yield
        finally:
            if self.target.phone:
                self._touch("touchEnd", [])
            else:
                self._mouse("mouseReleased", *path[-1])

    def second_finger_drags(self, dx, dy):
        """While a drag is held: another finger goes down a little below
        the first, drags by (dx, dy) CSS pixels and lifts."""
        x, y = self._held[0], self._held[1] + 100
        self._touch("touchStart", [self._held, (x, y)])
        for i in range(1, DRAG_STEPS + 1):
            self._touch("touchMove", [self._held, (x + dx * i / DRAG_STEPS,
                                                   y + dy * i / DRAG_STEPS)])
        # A point left out of the next event is lifted; touchEnd would lift
        # every finger.
        self._touch("touchMove", [self._held])

    def double_tap(self):
        x, y = self._middle()
        for tap in range(2):
            self._touch("touchStart", [(x, y)])
            self._touch("touchEnd", [])
            time.sleep(0.05)

    def pinch(self):
        """Two fingers spread apart from the middle, as to zoom in."""
        x, y = self._middle()
        for step in range(6):
            kind = "touchStart" if step == 0 else "touchMove"
            self._touch(kind, [(x - 10 - 20 * step, y),
                               (x + 10 + 20 * step, y)])
        self._touch("touchEnd", [])

    def view(self):
        """How far the page scrolled and how far it is zoomed."""
        return self.driver.execute_script(
            "return [scrollX, scrollY, visualViewport.scale]")

    def hint(self):
        return self.driver.find_element(By.ID, "hint").text

    def installability_errors(self):
        return self.driver.execute_cdp_cmd(
            "Page.getInstallabilityErrors", {})["installabilityErrors"]

    def wait_until_offline_ready(self, timeout=10):
        """Until the service worker is active and controls the page."""
        self.driver.set_script_timeout(timeout)
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.serviceWorker.ready.then(() => {"
            "  if (navigator.serviceWorker.controller) { done(); return; }"
            "  navigator.serviceWorker.addEventListener("
            "      'controllerchange', () => done());"
            "});")

    def network(self, online):
        self._cdp("Network.enable")
        self._cdp("Network.emulateNetworkConditions", offline=not online,
                  latency=0, downloadThroughput=-1, uploadThroughput=-1)

    def make_page_taller(self):
        """Content below the game, as a page that embeds it may have. Its
        scroll bar is hidden, so that it neither covers the canvas in shots
        nor changes the window's width."""
        self.driver.execute_script(
            "document.documentElement.style.scrollbarWidth = 'none';"
            "document.body.style.overflow = 'visible';"
            "document.body.style.height = 'auto';"
            "const tall = document.createElement('div');"
            "tall.style.height = '3000px';"
            "document.body.appendChild(tall);")

    def scrolled(self):
        return self.driver.execute_script(
            "return document.scrollingElement.scrollTop")

    def focus_elsewhere(self):
        self.driver.switch_to.new_window("tab")

    def focus_back(self):
        self.driver.close()
        self.driver.switch_to.window(self.page)

    def console(self):
        return self.driver.get_log("browser")

    def stop(self):
        pass

    @contextlib.contextmanager
    def holding_by_place(self, code, key):
        """Holds the key at the place on the keyboard that code names
        (KeyboardEvent.code), which the keyboard's layout calls key: a
        French keyboard's KeyW is "z"."""
        event = {"code": code, "key": key,
                 "windowsVirtualKeyCode": ord(key.upper()),
                 "nativeVirtualKeyCode": ord(key.upper())}
        self._cdp("Input.dispatchKeyEvent", type="rawKeyDown", **event)
        try:
            yield
        finally:
            self._cdp("Input.dispatchKeyEvent", type="keyUp", **event)

    def inline_script_runs(self):
        """Whether a script written into the page itself runs; the page's
        policy refuses it and says so in the console."""
        return self.driver.execute_script(
            "const script = document.createElement('script');"
            "script.textContent = 'window.zelvanorInline = true;';"
            "document.body.appendChild(script);"
            "return window.zelvanorInline === true;")

    def canvas_accessibility(self):
        """The canvas's role and name in the browser's accessibility tree,
        as a screen reader gets them."""
        document = self.driver.execute_cdp_cmd("DOM.getDocument", {})
        canvas = self.driver.execute_cdp_cmd("DOM.querySelector", {
            "nodeId": document["root"]["nodeId"], "selector": "#field"})
        nodes = self.driver.execute_cdp_cmd(
            "Accessibility.getPartialAXTree",
            {"nodeId": canvas["nodeId"], "fetchRelatives": False})["nodes"]
        node = nodes[0]
        if node.get("ignored"):
            return None, ""
        return (node.get("role", {}).get("value"),
                node.get("name", {}).get("value", ""))
