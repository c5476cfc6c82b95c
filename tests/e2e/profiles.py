"""One profile per target, by the name the command line gives it: the
adapter that plays it and with what options, the size of the window's
content, and the slack and the waits the checks allow there, each with why
and the figure measured that sets it. Adapters and checks read these, and
keep no such figure of their own. A new target is one profile here and, if
it plays on a system no adapter knows, one adapter.
"""

import typing


class profile(typing.NamedTuple):
    # Which adapter plays the target (conftest.ADAPTERS), and the options
    # it is made with beside the game.
    adapter: str
    options: dict
    # The size of the window's content in physical pixels: the game's own
    # choice at the display's scale, or what the window system gives it.
    window_size: tuple

    # How much more than the reference loop a starved machine may slow the
    # game (frame_judges.keeps_pace), for each frame the loop fell short of
    # 60 a second by: on a 2-core machine running ten times what it has
    # cores for, the loop showed 86 frames in a stretch with room for 151,
    # the game 77, within a quarter.
    pace_slack: float = 1 / 4
    # The frames of a hold whose step must be told (frame_judges.
    # one_step_in_every_frame): a hold across the field shows well over
    # 40; where the compositor held both of the game's buffers for a
    # quarter of a second, the game repaints its whole window, a frame
    # whose step is not told, and on a busy nested desktop a few of them
    # are told.
    told_frames: int = 40
    told_frames_repainted: int = 4

    # The seconds the game may take to draw its first whole picture at the
    # window's size, to draw again at a new size (a fullscreen, a window
    # given back), or, under Wine, to paint the frame round it: a busy
    # machine may take many times a quiet one's few frames, drawing a
    # screen many times the window's size.
    settling: float = 20
    # The seconds a game asked to end may take to end: a frame or two, and
    # seconds on a busy machine.
    ending: float = 10
    # The seconds a game under valgrind's memcheck, asked to end, may take:
    # many times its own, as memcheck runs it tens of times slower and
    # looks for leaks on the way out.
    ending_under_memcheck: float = 60

    # How far each grey of the disc's edge may be from the grey a disc
    # drawn at exactly the display's scale has (test_desktops.py's
    # fractional-scale check): none where the game's own pixels reach the
    # screenshot unchanged.
    grey_slack: int = 0
    # The seconds a new virtual keyboard waits before its first key, where
    # each held key comes on a keyboard of its own (wtype), so that the
    # game has taken in its keymap first: SDL 2.26's keymap handling
    # crashed where the two came together. SDL 3 has not been played
    # without the pause, so it stays.
    new_keyboard_pause: float = 0
    # The checks the target plays: None for every check of its module
    # that it can play; a variant of a base target, the checks marked for
    # what differs there (MARKS), leaving the rest to its base.
    plays: typing.Optional[frozenset] = None
    base: typing.Optional[str] = None
    # The module of checks it plays.
    checks: str = "test_play.py"
    # The layout the letters come in where the target sends keys in one
    # (test_play.py's W, A, S and D by place): None where each is sent in a
    # layout that has it at its place, US or French.
    letters_layout: typing.Optional[str] = None


# What a variant of a base target plays its checks for, by their marks:
# what differs there. (The fly is drawn as the spider is, by the same code
# at the same scale; its timing is the base's.)
MARKS = {
    "core": "that the game starts, draws, steers and ends: what the same "
            "code on another CPU shows",
    "picture": "the picture at the target's scale or in the size it is "
               "given",
    "pointer": "the pointer mapped through the target's scale or fit",
    "pace": "60 steps a second, whatever rate the frames come at",
    "finger": "a finger's drags on a touch screen",
    "fullscreen": "the screen filled and given back, where a window's "
                  "scale scales its fullscreen too",
    "smoke": "that the game as built or installed starts, draws and ends "
             "(the smoke and package checks)",
    "memcheck": "valgrind's memcheck, played on its own",
}


def _variant(base, name, plays=None, **changes):
    options = dict(base.options, **changes.pop("options", {}))
    return base._replace(options=options, base=name if plays else None,
                         plays=frozenset(plays) if plays else None,
                         **changes)


# The picture and the pointer at another scale or size.
SCALED = {"picture", "pointer"}


X11 = profile("x11", {}, (800, 600))
# wtype types keys by name alone, in a US layout.
WAYLAND = profile("wayland", {}, (800, 600), new_keyboard_pause=0.35,
                  letters_layout="us")
# Under Wine a frame of the game's costs several times the reference
# loop's (its pads polled, its pictures passed through Wine's window
# surface): the loop on a machine running several times what it has cores
# for kept 44 frames a second while the game kept 28. Wine reads the X
# server's layout once, as it starts: French, which prints Z, Q, S and D at
# the places of W, A, S and D and W and A elsewhere, so that a game reading
# letters rather than places fails, as it would not on a US keyboard.
WINE = profile("wine", {}, (800, 600), pace_slack=1, letters_layout="fr")
WEB = profile("web", {}, (800, 600))
# The arm64 program's emulator, named on the command line, as this machine
# hands no foreign program to one by itself (binfmt_misc).
ARM64 = ["qemu-aarch64-static"]

PROFILES = {
    "x11": X11,
    "x11-scaled": _variant(X11, "x11", SCALED, options={"dpi": 192},
                           window_size=(1600, 1200)),
    "x11-tiled": _variant(X11, "x11", SCALED,
                          options={"tiled_size": (1200, 1000)},
                          window_size=(1200, 1000)),
    # The arm64 program, run by qemu on this machine's servers: the same
    # code as the x86-64 program's, on another CPU, that it starts, draws,
    # steers, ends and keeps quiet there. Speed is the emulator's.
    "x11-arm64": _variant(X11, "x11", {"core"}, options={"emulator": ARM64}),
    "wayland": WAYLAND,
    "wayland-arm64": _variant(WAYLAND, "wayland", {"core"},
                              options={"emulator": ARM64}),
    "wayland-scaled": _variant(WAYLAND, "wayland", SCALED,
                               options={"scale": 2},
                               window_size=(1600, 1200)),
    "wayland-tiled": _variant(WAYLAND, "wayland", SCALED,
                              options={"tiled": True},
                              window_size=(1280, 720)),
    "wine": WINE,
    # Windows scales a window for its DPI, and so its fullscreen too.
    "wine-scaled": _variant(WINE, "wine", SCALED | {"fullscreen"},
                            options={"dpi": 144}, window_size=(1200, 900)),
    "web": WEB,
    "web-scaled": _variant(WEB, "web", SCALED, options={"scale": 2},
                           window_size=(1600, 1200)),
    "web-fitted": _variant(WEB, "web", SCALED,
                           options={"size": (1280, 720)},
                           window_size=(960, 720)),
    # Frames as fast as the browser makes them: still 60 steps a second.
    "web-unlimited": _variant(WEB, "web", {"pace"},
                              options={"unlimited": True}),
    "web-phone": _variant(WEB, "web", SCALED | {"finger"},
                          options={"scale": 2.625, "phone": (412, 915)},
                          window_size=(1082, 811)),
    # WebDriver's actions send a key by its name and take its place from a
    # US keyboard; Chromium's own protocol sends any name at any place.
    "web-firefox": _variant(WEB, "web", options={"browser": "firefox"},
                            letters_layout="us"),
    "web-webkit": _variant(WEB, "web", options={"browser": "webkit"},
                           letters_layout="us"),
    # GNOME and KDE play their own checks (test_desktops.py). A nested
    # compositor's screenshots and keys are slow, and a game asked to end
    # may take longer there. Mutter, its loop in a window of its own, has
    # kept the game and the loop within 5 frames of each other in a hold,
    # quiet or beside two busy loops (the loop 36 and 28 frames a second in
    # two holds, the game 36 and 30): as strict as sway.
    "gnome": profile("desktop", {"desktop": "gnome"}, (800, 600), ending=15,
                     checks="test_desktops.py"),
    # The nested KWin, drawing in software into its own window on Xvfb,
    # holds the game's two buffers longer than the loop's small ones: a
    # starved KWin that kept 53 frames a second of the loop's kept 47 of
    # the game's, and in another run 112 frames of the loop's in 2.02 s
    # against 90 of the game's (10 short of 60 a second, and the game 22
    # short of the loop), its other frames going with the next. A grey of
    # the disc's edge may be 2 off the exact one in its screenshots, as the
    # check has allowed since it was first played; no run has measured how
    # far off they come.
    "kde": profile("desktop", {"desktop": "kde"}, (1200, 900), pace_slack=2,
                   ending=15, grey_slack=2, checks="test_desktops.py"),
}
