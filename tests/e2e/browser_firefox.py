"""Headless Firefox, driven over WebDriver BiDi straight from here: the
browser, started with a fresh profile of its own, listens on a port it
picks itself and says which on its standard error; the session talks to it
over a websocket. It starts once for all the checks of a process (that
takes seconds), and each check plays in a fresh user context of its own.
Keys and the mouse are WebDriver's input actions, which the browser turns
into real events.
"""

import atexit
import base64
import contextlib
import ctypes
import functools
import io
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import websocket
from PIL import Image

import w3c_actions

FIREFOX = "/usr/bin/firefox-esr"

# Beyond what every engine's driver does: animation frames paced by the
# display, scripts run before the page's, and the browser's console.
CAN = {"paced frames", "preload", "console"}

# A closed network: no updates, reports, studies or remote settings, and
# no first-run pages. The browser adds the rest that automation wants.
PREFERENCES = {
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.region.update.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "extensions.update.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "services.settings.server": "data:,#remote-settings-dummy/v1",
    "toolkit.telemetry.reportingpolicy.firstRun": False,
}


def listening(process, log, timeout=30):
    """The websocket address the browser says it listens on."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(log) as said:
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)",
                              said.read())
        if found:
            return found.group(1)
        if process.poll() is not None:
            break
        time.sleep(0.02)
    raise RuntimeError("Firefox did not start: %s" % open(log).read()[-2000:])


PR_SET_PDEATHSIG = 1


def dies_with_its_parent(parent):
    """In the browser's process before it starts: killed when the process
    of the checks ends, however it ends."""
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    if os.getppid() != parent:
        os._exit(1)


class browser:
    """The one browser of this process's checks, started by the first of
    them (it takes several seconds), with the one session over which they
    all drive it. Each check plays in a user context of its own: its own
    tabs, storage, caches and service workers, which go with it."""

    running = None

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="zelvanor-firefox-")
        profile = os.path.join(self.home, "profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as preferences:
            for name, value in PREFERENCES.items():
                preferences.write("user_pref(%s, %s);\n" % (
                    json.dumps(name), json.dumps(value)))
        log = os.path.join(self.home, "firefox.log")
        # An empty page of its own to start on (on the blank one, the
        # address bar keeps the focus, and the game reads pads only with
        # the focus), which stays open under the checks' tabs, so that the
        # window does not close with theirs.
        with open(log, "w") as output:
            self.process = subprocess.Popen(
                [FIREFOX, "--headless", "--no-remote", "--profile", profile,
                 "--remote-debugging-port=0", "data:text/html,"],
                stdout=output, stderr=output, stdin=subprocess.DEVNULL,
                start_new_session=True,
                preexec_fn=functools.partial(dies_with_its_parent,
                                             os.getpid()))
        atexit.register(self.end)
        try:
            self.socket = websocket.create_connection(
                listening(self.process, log) + "/session",
                suppress_origin=True, timeout=120)
            self.sent = 0
            # The console's entries of every tab, which each check sorts.
            self.entries = []
            self.call("session.new", capabilities={})
            self.call("session.subscribe", events=["log.entryAdded"])
        except BaseException:
            self.end()
            raise

    @classmethod
    def get(cls):
        if cls.running is None:
            cls.running = cls()
        return cls.running

    def end(self):
        """Ends the browser and every process it started, which share its
        process group, at the latest as this process ends."""
        atexit.unregister(self.end)
        if browser.running is self:
            browser.running = None
        with contextlib.suppress(Exception):
            self.socket.close()
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def call(self, method, **parameters):
        """Sends a command and waits for its answer, keeping the console's
        entries that come meanwhile."""
        self.sent += 1
        self.socket.send(json.dumps({"id": self.sent, "method": method,
                                     "params": parameters}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "log.entryAdded":
                self.entries.append(message["params"])
            if message.get("id") != self.sent:
                continue
            if message["type"] == "error":
                raise RuntimeError("%s: %s %s" % (method, message["error"],
                                                  message["message"]))
            return message["result"]


@contextlib.contextmanager
def start(home, width, height, scale=1):
    """A tab of its own in the browser, whose page is width x height CSS
    pixels at that pixel ratio. (The browser keeps its profile elsewhere:
    it outlives home.)"""
    shared = browser.get()
    try:
        driver = firefox(shared, width, height, scale)
    except BaseException:
        # A browser that cannot give a check its tab gives no other one.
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


def local(value):
    """A value of Python's as BiDi passes it into the page."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [local(v) for v in value]}
    return {"type": "object",
            "value": [[k, local(v)] for k, v in value.items()]}


def remote(value):
    """A value from the page, as BiDi passes it out, in Python's terms."""
    kind = value["type"]
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "number", "boolean"):
        return value["value"]
    if kind == "array":
        return [remote(v) for v in value["value"]]
    if kind == "object":
        return {k: remote(v) for k, v in value["value"]}
    return value


class firefox:
    can = CAN

    def __init__(self, shared, width, height, scale):
        self.shared = shared
        self.user = shared.call("browser.createUserContext")["userContext"]
        self.preloaded = []
        # The page's tab, selected over the others, so that it has the
        # focus and its animation frames.
        self.page = shared.call("browsingContext.create", type="tab",
                                userContext=self.user)["context"]
        # Where keys and the mouse go: the page's tab, or one opened over it.
        self.focused = self.page
        self.call("browsingContext.setViewport", context=self.page,
                  viewport={"width": width, "height": height},
                  devicePixelRatio=scale)
        shared.entries = []

    def close(self):
        """Removes the check's user context, with its tabs, storage,
        caches and service workers."""
        for script in self.preloaded:
            self.call("script.removePreloadScript", script=script)
        self.call("browser.removeUserContext", userContext=self.user)

    def call(self, method, **parameters):
        return self.shared.call(method, **parameters)

    def preload(self, source):
        self.preloaded.append(self.call(
            "script.addPreloadScript",
            functionDeclaration="() => {\n%s\n}" % source,
            userContexts=[self.user])["script"])

    def visit(self, address):
        self.call("browsingContext.navigate", context=self.page,
                  url=address, wait="complete")

    def reload(self):
        self.call("browsingContext.reload", context=self.page,
                  wait="complete")

    def _call_function(self, declaration, arguments, wait):
        answer = self.call(
            "script.callFunction", functionDeclaration=declaration,
            arguments=[local(a) for a in arguments], awaitPromise=wait,
            target={"context": self.page})
        if answer["type"] == "exception":
            raise RuntimeError(answer["exceptionDetails"]["text"])
        return remote(answer["result"])

    def run(self, script, *arguments):
        """script: a function's body, given arguments, which returns what
        it answers."""
        return self._call_function("function () {\n%s\n}" % script,
                                   arguments, wait=False)

    def run_async(self, script, timeout):
        """script: a function's body that calls its last argument when
        done, within timeout seconds."""
        return self._call_function(
            "function () { return new Promise((done, fail) => {\n"
            "  setTimeout(() => fail(new Error('timed out')), %d);\n"
            "  (function () {\n%s\n}).call(this, done);\n"
            "}); }" % (timeout * 1000, script), (), wait=True)

    def screenshot(self, clip=None):
        """The page, or the clip's box (CSS pixels), in device pixels."""
        parameters = {"context": self.page, "origin": "viewport"}
        if clip:
            parameters["clip"] = dict(clip, type="box")
        shot = self.call("browsingContext.captureScreenshot", **parameters)
        return Image.open(io.BytesIO(base64.b64decode(shot["data"])))

    def keys(self, down, values):
        self.call("input.performActions", context=self.focused,
                  actions=w3c_actions.keys(down, values))

    def mouse(self, kind, x, y):
        self.call("input.performActions", context=self.focused,
                  actions=w3c_actions.mouse(kind, x, y))

    def new_tab(self):
        self.focused = self.call("browsingContext.create", type="tab",
                                 userContext=self.user)["context"]

    def back(self):
        """Closes the tab new_tab opened, back to the page's."""
        self.call("browsingContext.close", context=self.focused)
        self.focused = self.page
        self.call("browsingContext.activate", context=self.page)

    def console(self):
        """The console's entries since it was last asked, as Chromium's
        driver gives them: level and message."""
        # Entries the page logged before this are on their way ahead of
        # the answer.
        self.run("return 0")
        entries, self.shared.entries = self.shared.entries, []
        return [{"level": entry["level"], "message": entry["text"]}
                for entry in entries
                if entry["source"].get("context") == self.page]
