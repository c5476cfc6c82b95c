"""Starting and ending the processes of a test session."""

import os
import subprocess


def end_process(process, timeout=5):
    """Asks a process to end, and makes it end if it does not in time."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


def without_display():
    """This process's environment with no display named in it."""
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def finish(process, timeout):
    """Waits for the game to end: (status, stdout, stderr)."""
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_game(process)
        raise AssertionError("the game did not end within %s s" % timeout)
    return process.returncode, out, err


def kill_game(process):
    """Ends the game, and its pipes with it, where it has any: a process it
    started and left behind may hold them open after it has gone, so they
    are given up after a while."""
    if process.poll() is None:
        process.kill()
    try:
        process.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        for pipe in (process.stdout, process.stderr):
            if pipe:
                pipe.close()
        process.wait(timeout=10)


def announced_server(command, timeout=10):
    """Starts a server that writes its display name to the file descriptor
    given on its command line as {fd}; returns (process, name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [part.replace("{fd}", str(write_end)) for part in command],
        pass_fds=[write_end], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        name = announced.readline().strip()
    if not name:
        end_process(server)
        raise RuntimeError("%s did not start" % command[0])
    return server, name
