"""What every target's player does, declared once, and the name of each
ability only some targets have. A target's launch gives a player (the
conftest.py fixture, or a check that launches its own) whose game shows its
window; the checks look at it, press and hold keys, count its frames where
that can be done, and close it, through the methods of player below alone.
An ability beyond them is named once in ABILITIES; a target that has it
says so in its can, a check asks for it with @pytest.mark.needs(name) and a
helper with has(player, name), and neither probes the object for it.
"""

import contextlib


class player:
    """The game running on a target, as a player has it in front of them.
    Each adapter's player derives from this and does all of it. Besides
    the methods: process, the game's process (poll, send_signal);
    launched_at and shown_at, the monotonic times before which the game's
    clock had not started and by which its window was shown; profile, the
    target's (profiles.py); and can, the abilities the target has."""

    profile = None
    can = frozenset()

    def caption(self):
        """The window's title."""
        raise NotImplementedError

    def shot(self):
        """The window's content in physical pixels (screenshot.screenshot)."""
        raise NotImplementedError

    @contextlib.contextmanager
    def holding(self, *keys):
        """The keys (by their X names: Left, Right, F11, Alt_L) held down in
        the game's window for the length of the block, then released."""
        raise NotImplementedError
        yield

    def press(self, *keys):
        """The keys pressed together, in order, then released."""
        raise NotImplementedError

    def frames(self):
        """The frames the game has shown since they were counted, or None
        where they are not counted."""
        raise NotImplementedError

    def request_close(self):
        """The window asked to close, as its close button does."""
        raise NotImplementedError

    def finish(self, timeout):
        """Waits for the game to end: (its status, what it printed on the
        standard output and on the standard error)."""
        raise NotImplementedError

    def stop(self):
        """Ends the game and all the player started, whatever state it is
        in; the end of every launch."""
        raise NotImplementedError


def has(player, ability):
    """Whether the player's target has that ability (ABILITIES)."""
    assert ability in ABILITIES, "no ability %r is declared" % ability
    return ability in player.can


# Every ability a target may have beyond what every player does, and what
# it gives a check; the adapters' can hold these names alone.
ABILITIES = {
    # Of the game's window.
    "close": "request_close() closes the window as its close button does",
    "close keys": "press() of the desktop's own shortcut closes the window",
    "title bar": "the game draws its own title bar (libdecor), with a "
                 "close button; click() clicks on the output",
    "caption": "the window has a caption drag_by_the_caption() moves it by",
    "launcher": "launcher_ids(), what docks match to a launcher",
    "window icon": "window_icons(), the icons the window carries",
    "exposure": "covering() puts another window over part of the game's",
    "fullscreen": "F11 and Alt+Enter make the window fullscreen: "
                  "fullscreen_screen() on the target, fullscreen(), place() "
                  "and screen_size(), screen_shot() on the player",
    "fractional scale": "the display's scale is a fraction, the field "
                        "drawn at exactly it",
    "one to one": "the field's box in device pixels is the canvas's",
    # Of its input.
    "focus": "focus_elsewhere() and focus_back(): the focus taken away by "
             "another window and given back",
    "seen without the focus": "the game's window can be looked at while "
                              "another has the focus",
    "pointer": "dragging(dx, dy), a pointer held down and dragged",
    "mouse": "the page is played with a mouse and no touch screen",
    "touch": "a finger's drags, a second finger, a double tap and a pinch",
    "keys by place": "holding_by_place(code, key), a key held by its place "
                     "on the keyboard; letters_laid_out() on the target",
    "keys by name": "keys are sent by name, in one layout, each held key on "
                    "a keyboard of its own",
    "keyboards": "type_on_another_keyboard(), a second keyboard typing, its "
                 "keymap reaching the game",
    "random keys": "random_keys(), presses and releases of random keys",
    "pad": "launch(pad=True) plugs in a stand-in pad, player.pad",
    "pad kinds": "launch(pad=kind) for each of the target's pad_kinds",
    "pad in the background": "a pad's pushes reach the game while another "
                             "window has the focus, as on a desktop",
    "no xinput": "launch(no_xinput=True), a Windows with no XInput DLL",
    # Of the game's ending and its settings.
    "signals": "process.send_signal() of SIGTERM and SIGINT",
    "no display": "no_display_environments() on the target",
    "lose display": "lose_display() on the target ends its display server",
    "memcheck": "launch(wrapper=[...]) runs the game under valgrind",
    "console of its own": "launch_with_a_console_of_its_own(), as "
                          "Explorer starts it",
    "terminal": "launch_in_a_terminal(), Ctrl+C typed there",
    "screen wake": "launch(screen_idle=...) and display_held(), the "
                   "display's hold as the system sees it",
    "bad setting named": "the game names a bad setting once, on the "
                         "standard error or in the console",
    # How the checks can see more.
    "frames counted": "frame_log(way), the game's frames counted from "
                      "outside and the reference loop's beside them, for a "
                      "check marked counts_frames",
    "part shots": "shot_of(left, top, width, height), a part of an unscaled "
                  "field, many times quicker than a whole shot",
    "band shots": "band_shot(first, last), the rows about the spider alone, "
                  "for following it while frames are counted",
    "frames asked": "frames_asked_between(), the animation frames the page "
                    "asked for outside any animation frame",
    # The page's own.
    "page": "make_page_taller(), scrolled(): the page on a taller page",
    "page load": "serving_a_copy() and visit(): a broken copy of the page",
    "page policy": "inline_script_runs(), the page's policy in force",
    "offline": "the page's worker, its updates and the network off",
    "installability": "installability_errors(), what the browser thinks of "
                      "installing the page",
    "console": "console(), what the browser's console logged",
    "accessible name": "canvas_accessibility(), the canvas's role and name",
}
