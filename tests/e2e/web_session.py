"""The web program in headless Chromium, driven through WebDriver (Selenium
and chromedriver) with real key events, from a static server on 127.0.0.1
that the session starts and stops. The page is served from a subdirectory,
as many hosts serve it.
"""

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


# The game runs, and its canvas has the size its place on the page asks for.
READY = """
const canvas = document.getElementById("field");
const place = canvas.getBoundingClientRect();
return typeof Module === "object" && Module.calledRun === true &&
    canvas.width === Math.round(place.width * devicePixelRatio);
"""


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
    from the browser window; unlimited: the frame-rate limit off."""

    def __init__(self, folder, scale=1, size=(800, 600), unlimited=False):
        self.folder = os.path.abspath(folder)
        self.game = self.folder
        self.scale = scale
        self.size = size
        self.unlimited = unlimited
        self.can = {"focus", "console", "page"}
        # A stand-in navigator.getGamepads, set in the game's own tab only;
        # in a tab in the background the game does not run at all.
        self.can.add("pad")

    @contextlib.contextmanager
    def session(self):
        home = tempfile.mkdtemp(prefix="zelvanor-web-")
        served = os.path.join(home, "games")
        os.makedirs(served)
        os.symlink(self.folder, os.path.join(served, "zelvanor"))
        try:
            with static_server(os.path.join(served, "zelvanor")) as address:
                self.address = address
                self.driver = chromium(os.path.join(home, "profile"),
                                       self.size[0], self.size[1] + HINT,
                                       self.scale, self.unlimited)
                try:
                    self._size_viewport(self.size[0], self.size[1] + HINT)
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

    def launch(self, wrapper=(), pad=False):
        """pad: with a stand-in pad plugged in, the player's pad."""
        if pad:
            self.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument",
                {"source": STAND_IN_GAMEPADS})
        player = web_player(self)
        player.pad = web_pad(self.driver) if pad else None
        return player


class web_player:
    def __init__(self, target):
        self.target = target
        self.driver = target.driver
        self.started = time.monotonic()
        self.driver.get(target.address)
        self.page = self.driver.current_window_handle
        self.canvas = self.driver.find_element(By.ID, "field")
        deadline = time.monotonic() + 10
        while not self.driver.execute_script(READY):
            if time.monotonic() > deadline:
                raise AssertionError("the game did not start in the page")
            time.sleep(0.02)
        self.shown_at = time.monotonic()

    def caption(self):
        return self.driver.title

    def framed_by_the_system(self):
        return None

    def shot(self):
        """The canvas as the browser shows it, in device pixels."""
        image = Image.open(io.BytesIO(self.canvas.screenshot_as_png))
        image = image.convert("RGB")
        return screenshot(image.width, image.height, image.tobytes())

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
