"""WebKitGTK's MiniBrowser in a private Xvfb, driven by WebKitWebDriver
over classic WebDriver, whose few requests are made straight from here.
Keys and the mouse are WebDriver's input actions, which the browser turns
into real events.
"""

import base64
import contextlib
import io
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

from PIL import Image
from Xlib import X, display as xdisplay

import w3c_actions
from processes import end_process
from x_session import xvfb

DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# Beyond what every engine's driver does: the role and name WebDriver
# computes for an element, as a screen reader gets them. Classic WebDriver
# runs no script before the page's and has no console. Its animation frames
# are not paced by a display: on Xvfb they come at uneven times, some a few
# milliseconds apart, and the game then keeps to 60 a second by its clock.
CAN = {"accessible name"}


def free_port():
    """A port free just now; another program may take it before the driver
    does, so its start is tried again."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def ask(address, method, path, body=None):
    """A WebDriver request; its value, or an error raised."""
    request = urllib.request.Request(
        address + path, method=method,
        data=None if body is None else json.dumps(body).encode(),
        headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=120) as answer:
            return json.loads(answer.read())["value"]
    except urllib.error.HTTPError as failed:
        value = json.loads(failed.read())["value"]
        raise RuntimeError("%s %s: %s %s" % (method, path, value["error"],
                                             value["message"])) from None


def started_driver(display, log, tries=5):
    """WebKitWebDriver on a free port, answering; (process, address). The
    browser it starts hands its frames over in shared memory: with no GPU
    behind Xvfb, its default (DMA buffers) makes some 15 frames a second."""
    for attempt in range(tries):
        port = free_port()
        with open(log, "a") as output:
            process = subprocess.Popen(
                [DRIVER, "--port=%d" % port],
                env=dict(os.environ, DISPLAY=display,
                         WEBKIT_DISABLE_DMABUF_RENDERER="1"),
                stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        address = "http://127.0.0.1:%d" % port
        deadline = time.monotonic() + 10
        while process.poll() is None and time.monotonic() < deadline:
            try:
                ask(address, "GET", "/status")
                return process, address
            except (OSError, RuntimeError):
                time.sleep(0.02)
        end_process(process)
    raise RuntimeError("WebKitWebDriver did not start")


def give_the_focus(display):
    """The keyboard's focus to the browser's window, as a window manager
    gives it to a window that opens: the game reads pads only with it. The
    display has no other window."""
    connection = xdisplay.Display(display)
    try:
        for window in connection.screen().root.query_tree().children:
            if window.get_attributes().map_state == X.IsViewable:
                connection.set_input_focus(window, X.RevertToParent,
                                           X.CurrentTime)
        connection.sync()
    finally:
        connection.close()


@contextlib.contextmanager
def start(home, width, height, scale=1):
    """A browser whose page is width x height CSS pixels, at a pixel ratio
    of 1; what its driver says goes to a file in home."""
    if scale != 1:
        raise ValueError("WebKit's pages here have a pixel ratio of 1")
    with xvfb() as (server, display):
        process, address = started_driver(display,
                                          os.path.join(home, "webkit.log"))
        try:
            session = ask(address, "POST", "/session", {"capabilities": {
                "alwaysMatch": {"webkitgtk:browserOptions": {
                    "binary": MINIBROWSER, "args": ["--automation"]}}}})
            driver = webkit(address + "/session/" + session["sessionId"])
            try:
                driver.size_viewport(width, height)
                give_the_focus(display)
                yield driver
            finally:
                with contextlib.suppress(Exception):
                    driver.ask("DELETE", "")
        finally:
            end_process(process)


class webkit:
    can = CAN

    def __init__(self, session):
        self.session = session
        self.page = self.ask("GET", "/window")

    def ask(self, method, path, body=None):
        return ask(self.session, method, path, body)

    def size_viewport(self, width, height):
        """The window's size is its outer size; the page gets what is left
        inside the browser's own frame and tool bar."""
        frame = self.run(
            "return [outerWidth - innerWidth, outerHeight - innerHeight]")
        self.ask("POST", "/window/rect", {"width": width + frame[0],
                                          "height": height + frame[1]})

    def visit(self, address):
        self.ask("POST", "/url", {"url": address})

    def reload(self):
        self.ask("POST", "/refresh", {})

    def run(self, script, *arguments):
        return self.ask("POST", "/execute/sync", {"script": script,
                                                   "args": list(arguments)})

    def run_async(self, script, timeout):
        self.ask("POST", "/timeouts", {"script": round(timeout * 1000)})
        return self.ask("POST", "/execute/async", {"script": script,
                                                    "args": []})

    def screenshot(self, clip=None):
        """The page, or the clip's box (CSS pixels, here device pixels)."""
        image = Image.open(io.BytesIO(base64.b64decode(
            self.ask("GET", "/screenshot"))))
        if clip:
            image = image.crop((round(clip["x"]), round(clip["y"]),
                                round(clip["x"] + clip["width"]),
                                round(clip["y"] + clip["height"])))
        return image

    def keys(self, down, values):
        self.ask("POST", "/actions",
                 {"actions": w3c_actions.keys(down, values)})

    def mouse(self, kind, x, y):
        self.ask("POST", "/actions", {"actions": w3c_actions.mouse(kind, x,
                                                                   y)})

    def new_tab(self):
        tab = self.ask("POST", "/window/new", {"type": "tab"})
        self.ask("POST", "/window", {"handle": tab["handle"]})

    def back(self):
        """Closes the tab new_tab opened, back to the page's."""
        self.ask("DELETE", "/window")
        self.ask("POST", "/window", {"handle": self.page})

    def role_and_name(self, selector):
        element = self.ask("POST", "/element", {"using": "css selector",
                                                "value": selector})
        path = "/element/" + next(iter(element.values()))
        return (self.ask("GET", path + "/computedrole"),
                self.ask("GET", path + "/computedlabel"))
