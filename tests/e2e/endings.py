"""How the game is seen to end: silently with status 0, or with status 1
and one line naming why."""


def ends_silently_with_status_0(player):
    """The game ends, however busy the machine, with status 0 and nothing
    printed: in a frame or two, where a busy machine may take seconds to
    get there (the target's ending time, profiles.py)."""
    status, out, err = player.finish(timeout=player.profile.ending)
    assert (status, out, err) == (0, b"", b"")


def fails_with_one_line(status, out, err, words):
    assert status == 1
    assert out == b""
    lines = err.decode().splitlines()
    assert len(lines) == 1 and words in lines[0], err
