"""Headless Chromium, driven through WebDriver (Selenium and chromedriver)
with real key events and, through the DevTools protocol, real mouse and
touch events. A phone is Chromium's mobile emulation with touch on. The
browser starts once for all the checks of a process (that takes seconds),
and each check plays in a fresh browser context of its own.
"""

import atexit
import base64
import contextlib
import io
import json
import os
import shutil
import tempfile
import urllib.request

import websocket
from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

# Beyond what every engine's driver does: animation frames paced by the
# display, scripts run before the page's, the browser's console, touch and
# a phone's screen, the frame-rate limit off, keys by place with a name of
# the layout's, what the browser thinks of installing the page, and its
# accessibility tree.
CAN = {"paced frames", "preload", "console", "touch", "phone", "unlimited",
       "keys by place", "installability", "accessible name"}


def options(profile, width, height, scale, unlimited):
    chosen = webdriver.ChromeOptions()
    chosen.binary_location = "/usr/bin/chromium"
    # A closed network: no background connections, no sync, no updates.
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-quic", "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height),
                     "--force-device-scale-factor=%g" % scale]:
        chosen.add_argument(argument)
    if unlimited:
        # Animation frames as fast as the browser can make them, standing
        # in for a display far faster than 60 Hz.
        chosen.add_argument("--disable-frame-rate-limit")
        chosen.add_argument("--disable-gpu-vsync")
    chosen.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return chosen


class browser:
    """The one browser of this process's checks, started by the first of
    them with the window size, pixel ratio and frame-rate limit of launch,
    which all its windows share. Each check plays in a browser context of
    its own: its own windows, storage, caches, service workers and
    permissions, which go with it. Contexts are made over a connection to
    the browser itself: chromedriver's connection to a page may not make
    them."""

    running = None

    def __init__(self, launch):
        self.launch = launch
        self.home = tempfile.mkdtemp(prefix="zelvanor-chromium-")
        self.web = self.socket = None
        atexit.register(self.end)
        try:
            self.web = webdriver.Chrome(
                service=Service("/usr/bin/chromedriver"),
                options=options(os.path.join(self.home, "profile"),
                                *launch))
            address = self.web.capabilities["goog:chromeOptions"][
                "debuggerAddress"]
            with urllib.request.urlopen(
                    "http://%s/json/version" % address) as answer:
                self.socket = websocket.create_connection(
                    json.load(answer)["webSocketDebuggerUrl"],
                    suppress_origin=True, timeout=120)
            self.sent = 0
        except BaseException:
            self.end()
            raise

    @classmethod
    def get(cls, launch):
        if cls.running is not None and cls.running.launch != launch:
            cls.running.end()
        if cls.running is None:
            cls.running = cls(launch)
        return cls.running

    def end(self):
        """Ends chromedriver and the browser, at the latest as this process
        ends."""
        atexit.unregister(self.end)
        if browser.running is self:
            browser.running = None
        if self.socket:
            with contextlib.suppress(Exception):
                self.socket.close()
        if self.web:
            with contextlib.suppress(Exception):
                self.web.quit()
        shutil.rmtree(self.home, ignore_errors=True)

    def call(self, method, **parameters):
        """A command to the browser itself, and its answer."""
        self.sent += 1
        self.socket.send(json.dumps({"id": self.sent, "method": method,
                                     "params": parameters}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") != self.sent:
                continue
            if "error" in message:
                raise RuntimeError("%s: %s" % (method, message["error"]))
            return message["result"]


@contextlib.contextmanager
def start(home, width, height, scale=1, unlimited=False, phone=False):
    """A window of its own in the browser, whose page is width x height
    CSS pixels at that pixel ratio; a phone's screen of that size with
    phone. (The browser keeps its profile elsewhere: it outlives home.)"""
    shared = browser.get((width, height, scale, unlimited))
    try:
        driver = chromium(shared)
        driver.size_viewport(width, height)
        if phone:
            driver.emulate_phone(width, height, scale)
    except BaseException:
        # A browser that cannot give a check its window gives no other one.
        shared.end()
        raise
    try:
        yield driver
    finally:
        try:
            driver.close()
        except BaseException:
            shared.end()
            raise


class chromium:
    can = CAN

    def __init__(self, shared):
        self.shared = shared
        self.web = shared.web
        self.context = shared.call(
            "Target.createBrowserContext")["browserContextId"]
        self.page = self._open()
        self.web.switch_to.window(self.page)
        self.fingers = []
        # What the console holds yet is of earlier checks' pages.
        self.web.get_log("browser")

    def _open(self):
        """A new tab in the check's context: its first in a window of its
        own."""
        return self.shared.call("Target.createTarget", url="about:blank",
                                browserContextId=self.context)["targetId"]

    def close(self):
        """Removes the check's browser context, with its windows, storage,
        caches, service workers and permissions."""
        self.shared.call("Target.disposeBrowserContext",
                         browserContextId=self.context)

    def cdp(self, command, **parameters):
        return self.web.execute_cdp_cmd(command, parameters)

    def size_viewport(self, width, height):
        """The window's size is its outer size; the page gets what is left
        inside the browser's own frame."""
        self.web.get("about:blank")
        frame = self.run(
            "return [outerWidth - innerWidth, outerHeight - innerHeight]")
        self.web.set_window_size(width + frame[0], height + frame[1])

    def emulate_phone(self, width, height, scale):
        """A phone's screen, touch and viewport rules. The browser also runs
        at the phone's pixel ratio, so that the page is composed in device
        pixels as on a phone (the emulation alone scales a page drawn in CSS
        pixels)."""
        self.cdp("Emulation.setDeviceMetricsOverride", width=width,
                 height=height, deviceScaleFactor=scale, mobile=True)
        self.cdp("Emulation.setTouchEmulationEnabled", enabled=True,
                 maxTouchPoints=5)

    def preload(self, source):
        self.cdp("Page.addScriptToEvaluateOnNewDocument", source=source)

    def visit(self, address):
        self.web.get(address)

    def reload(self):
        self.web.refresh()

    def run(self, script, *arguments):
        return self.web.execute_script(script, *arguments)

    def run_async(self, script, timeout):
        self.web.set_script_timeout(timeout)
        return self.web.execute_async_script(script)

    def screenshot(self, clip=None):
        """The page, or the clip's box (CSS pixels), in device pixels; as
        a PNG encoded for speed, so that taking it does not starve the
        page of the frames it is being watched for."""
        parameters = {"format": "png", "optimizeForSpeed": True}
        if clip:
            parameters["clip"] = dict(clip, scale=1)
        page = self.cdp("Page.captureScreenshot", **parameters)
        return Image.open(io.BytesIO(base64.b64decode(page["data"])))

    def keys(self, down, values):
        actions = ActionChains(self.web)
        for value in values:
            if down:
                actions.key_down(value)
            else:
                actions.key_up(value)
        actions.perform()

    def key_by_place(self, down, code, key):
        """The key at the place code names (KeyboardEvent.code), which the
        layout calls key."""
        self.cdp("Input.dispatchKeyEvent",
                 type="rawKeyDown" if down else "keyUp", code=code, key=key,
                 windowsVirtualKeyCode=ord(key.upper()),
                 nativeVirtualKeyCode=ord(key.upper()))

    def mouse(self, kind, x, y):
        """kind: "down", "move" or "up", with the left button."""
        self.cdp("Input.dispatchMouseEvent", type={
            "down": "mousePressed", "move": "mouseMoved",
            "up": "mouseReleased"}[kind], x=x, y=y, button="left",
            buttons=0 if kind == "up" else 1, clickCount=1)

    def touch(self, points):
        """The fingers on the screen now, in the order they went down: one
        more than before goes down, the last ones left out lift."""
        if not points:
            kind = "touchEnd"
        elif len(points) > len(self.fingers):
            kind = "touchStart"
        else:
            # A point left out of the event is lifted; touchEnd would lift
            # every finger.
            kind = "touchMove"
        self.fingers = list(points)
        self.cdp("Input.dispatchTouchEvent", type=kind, touchPoints=[
            {"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)])

    def new_tab(self):
        # chromedriver's own would open in the browser's first context.
        self.web.switch_to.window(self._open())

    def back(self):
        """Closes the tab new_tab opened, back to the page's."""
        self.web.close()
        self.web.switch_to.window(self.page)

    def console(self):
        return self.web.get_log("browser")

    def installability_errors(self):
        """Asked of the page at the same address in a browser of its own
        that is gone afterwards: the browser contexts that the checks play
        in are off the record, where the browser installs nothing."""
        own = browser(self.shared.launch)
        try:
            own.web.get(self.web.current_url)
            return own.web.execute_cdp_cmd("Page.getInstallabilityErrors",
                                           {})["installabilityErrors"]
        finally:
            own.end()

    def role_and_name(self, selector):
        """The element's role and name in the accessibility tree, as a
        screen reader gets them; (None, "") where the tree leaves it out."""
        document = self.cdp("DOM.getDocument")
        element = self.cdp("DOM.querySelector",
                           nodeId=document["root"]["nodeId"],
                           selector=selector)
        nodes = self.cdp("Accessibility.getPartialAXTree",
                         nodeId=element["nodeId"],
                         fetchRelatives=False)["nodes"]
        node = nodes[0]
        if node.get("ignored"):
            return None, ""
        return (node.get("role", {}).get("value"),
                node.get("name", {}).get("value", ""))
