"""Headless Chromium, driven through WebDriver (Selenium and chromedriver)
with real key events and, through the DevTools protocol, real mouse and
touch events. A phone is Chromium's mobile emulation with touch on.
"""

import base64
import contextlib
import io
import os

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
       "keys by place", "installability", "accessibility"}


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


@contextlib.contextmanager
def start(home, width, height, scale=1, unlimited=False, phone=False):
    """A browser with its profile in home, whose page is width x height
    CSS pixels at that pixel ratio; a phone's screen of that size with
    phone."""
    driver = chromium(webdriver.Chrome(
        service=Service("/usr/bin/chromedriver"),
        options=options(os.path.join(home, "profile"), width, height, scale,
                        unlimited)))
    try:
        driver.size_viewport(width, height)
        if phone:
            driver.emulate_phone(width, height, scale)
        yield driver
    finally:
        driver.web.quit()


class chromium:
    can = CAN

    def __init__(self, web):
        self.web = web
        self.page = web.current_window_handle
        self.fingers = []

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
        self.web.switch_to.new_window("tab")

    def back(self):
        """Closes the tab new_tab opened, back to the page's."""
        self.web.close()
        self.web.switch_to.window(self.page)

    def console(self):
        return self.web.get_log("browser")

    def installability_errors(self):
        return self.cdp("Page.getInstallabilityErrors")[
            "installabilityErrors"]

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
