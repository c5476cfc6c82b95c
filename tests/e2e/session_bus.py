"""A D-Bus session bus of the session's own, and a stand-in for the
desktop's screensaver on it (org.freedesktop.ScreenSaver, as GNOME, KDE and
others offer it) that records the holds asked of it, so that a check can
see whether the game keeps the display awake.
"""

import contextlib
import os
import subprocess
import threading

from jeepney import MessageType, HeaderFields, new_error, new_method_return
from jeepney.bus_messages import message_bus
from jeepney.io.blocking import open_dbus_connection

from processes import end_process


@contextlib.contextmanager
def session_bus(env=None):
    """A D-Bus session bus of its own, for the length of the block; yields
    its address."""
    read_end, write_end = os.pipe()
    bus = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork",
         "--print-address=%d" % write_end],
        pass_fds=[write_end], env=env, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as announced:
            address = announced.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        yield address
    finally:
        end_process(bus)


SCREENSAVER = "org.freedesktop.ScreenSaver"


class recording_screensaver:
    """Answers org.freedesktop.ScreenSaver on the bus at address: Inhibit
    gives a cookie, UnInhibit takes it back, anything else is answered
    empty. held() says whether any cookie is out."""

    def __init__(self, address):
        self.connection = open_dbus_connection(address)
        reply = self.connection.send_and_get_reply(
            message_bus.RequestName(SCREENSAVER), timeout=10)
        if reply.body != (1,):  # the primary owner
            raise RuntimeError("%s is taken on the bus" % SCREENSAVER)
        self.lock = threading.Lock()
        self.cookies = set()
        self.calls = []
        self.next_cookie = 1
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def held(self):
        with self.lock:
            return bool(self.cookies)

    def _answer(self, call):
        member = call.header.fields.get(HeaderFields.member)
        with self.lock:
            self.calls.append(member)
            if member == "Inhibit":
                cookie = self.next_cookie
                self.next_cookie += 1
                self.cookies.add(cookie)
                return new_method_return(call, "u", (cookie,))
            if member == "UnInhibit":
                if call.body and call.body[0] in self.cookies:
                    self.cookies.discard(call.body[0])
                    return new_method_return(call)
                return new_error(call, "org.freedesktop.DBus.Error.InvalidArgs",
                                 "s", ("no such cookie",))
        return new_method_return(call)

    def _serve(self):
        while True:
            try:
                message = self.connection.receive()
            except (OSError, ValueError):
                return  # closed
            if message.header.message_type == MessageType.method_call:
                self.connection.send(self._answer(message))

    def close(self):
        self.connection.close()
