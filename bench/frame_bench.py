"""Frame benchmark: runs programs in a private Xvfb or a headless Wayland
compositor and reports, one line each, how smoothly and how cheaply they show
their frames.

Frames are observed from outside: a preloaded library (frame_probe.so)
timestamps every image the program sends to the X server and every commit of
a Wayland surface. The program gets a player's environment and a server that
has run a while, with a keyboard on it as every desktop has. Once the
program shows frames, a second is left out as warm-up; then SECONDS of
frames are measured. Each
program runs RUNS times, in rounds that take every line in turn, so that a
busy spell of the machine falls on all of them alike; every figure is the
median of a line's runs. The game runs on both servers at display scale 1
and 2.

With --loop, the lean SDL 3 loop (bench/lean_loop.cpp, on the game's own
SDL) runs on X11 and Wayland beside the game, and with --loop-exe its
Windows build under Wine beside the Windows program; the game's figures are
then printed relative to the loop's.

With --pad, the game also runs on X11 with its window focused, without a
pad and with one plugged in (SDL's virtual pad, preloaded from the given
library and left at rest), to show what reading a pad costs. With --before,
another build of the game runs on X11 beside this one. --x11-only leaves out
the Wayland and display-scale-2 runs.

With --exe-before, another build of the Windows program runs under Wine
beside the one given with --exe, in the same Wine prefix. With --only, only
the lines of that name (as printed, before the colon) are measured.

With --start, the game (and the build given with --before) also starts on
X11 with the Right arrow held from launch, RUNS times, and the gaps between
its frames in the first START_S seconds are reported: the first, the
largest and how many exceed 20 ms. Every frame then moves the spider, so
every frame sends a picture and any frame held up shows.

Usage: frame_bench.py --probe frame_probe.so --game zelvanor
                      [--loop lean_loop] [--loop-exe lean_loop.exe]
                      [--baseline baseline] [--exe zelvanor.exe]
                      [--exe-before zelvanor.exe]
                      [--pad virtual_pad.so] [--before zelvanor]
                      [--x11-only] [--start] [--only LINE ...]
                      [--seconds 10] [--runs 3]
"""

import argparse
import contextlib
import functools
import getpass
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "e2e"))
from processes import end_process  # noqa: E402
from wayland_session import wayland_target  # noqa: E402
from wine_prefix import create as create_prefix  # noqa: E402
from wine_prefix import remove as remove_prefix  # noqa: E402
from x_session import xvfb  # noqa: E402

PERIOD_MS = 1000 / 60
LATE_MS = 1.0
WARM_UP_S = 1.0
FIRST_FRAMES_S = 30
SETTLE_S = 0.5
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
WINE = "/usr/lib/wine/wine64"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_ns_on_core(pid):
    """Time on a core of the threads running now, to the nanosecond where
    the kernel keeps it; the clock ticks of cpu_seconds move in steps of
    10 ms."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:  # a thread that has just ended
            pass
    return total


def focus_window(env):
    """The game's window gets the focus, as a player's has."""
    subprocess.run(["xdotool", "search", "--sync", "--name", "^Zelvanor$",
                    "windowfocus", "--sync"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=10)


def peak_resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def private_kb(pid):
    """Memory the process does not share with any other: its own heap and
    buffers, and the pages of libraries it has written to."""
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def frames_from(path):
    """Frame times in seconds: images sent within 2 ms of each other (one
    present may send several rectangles) are one frame."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        stamps = sorted(int(line) / 1e9 for line in f if line.strip())
    frames = []
    for t in stamps:
        if not frames or t - frames[-1] > 0.002:
            frames.append(t)
    return frames


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


# What a player's session gives a program, whatever the shell that runs the
# benchmark has: who they are, a UTF-8 locale and the display, nothing else.
PLAYER_ENVIRONMENT = {"PATH": "/usr/local/bin:/usr/bin:/bin",
                      "HOME": os.path.expanduser("~"),
                      "USER": getpass.getuser(), "LOGNAME": getpass.getuser(),
                      "LANG": "C.UTF-8"}


@contextlib.contextmanager
def server(kind, scale):
    """The environment a program needs to reach a display server that has
    been running a while, as a player's has: a server that has just started
    still does work of its own when its first clients connect."""
    if kind == "wayland":
        with wayland_target(None, scale=scale).session() as target:
            time.sleep(SETTLE_S)
            yield dict(PLAYER_ENVIRONMENT,
                       XDG_RUNTIME_DIR=target.env["XDG_RUNTIME_DIR"],
                       WAYLAND_DISPLAY=target.env["WAYLAND_DISPLAY"])
    else:
        with xvfb(dpi=round(96 * scale)) as (_, display):
            # A desktop's server has drawn its whole screen long before a
            # game starts; a new Xvfb's screen memory is not yet touched, and
            # the first picture drawn anywhere would pay for that.
            subprocess.run(["xsetroot", "-display", display, "-solid",
                            "#808080"], check=True, timeout=10)
            time.sleep(SETTLE_S)
            yield dict(PLAYER_ENVIRONMENT, DISPLAY=display)


def measure(command, env, probe, seconds, kind="x11", scale=1,
            focused=False):
    with tempfile.TemporaryDirectory() as scratch, server(kind,
                                                          scale) as base:
        stamps = os.path.join(scratch, "frames")
        environment = dict(base, FRAME_PROBE_OUT=stamps, **env)
        environment["LD_PRELOAD"] = " ".join(
            [probe] + ([env["LD_PRELOAD"]] if "LD_PRELOAD" in env else []))
        started = time.monotonic()
        process = subprocess.Popen(command, env=environment,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            if focused:
                focus_window(environment)
            # A busy machine may take seconds to show the first frames,
            # which the probe writes out a batch at a time.
            deadline = time.monotonic() + FIRST_FRAMES_S
            while not os.path.exists(stamps) or not os.path.getsize(stamps):
                if (time.monotonic() > deadline or
                        process.poll() is not None):
                    raise RuntimeError("%s showed no frames" % command[-1])
                time.sleep(0.05)
            time.sleep(WARM_UP_S)
            cpu_before, wall_before = cpu_seconds(process.pid), time.monotonic()
            ns_before = cpu_ns_on_core(process.pid)
            time.sleep(seconds)
            cpu_after, wall_after = cpu_seconds(process.pid), time.monotonic()
            ns_after = cpu_ns_on_core(process.pid)
            peak = peak_resident_kb(process.pid)
            private = private_kb(process.pid)
            # The probe writes its stamps in batches; let the batch holding
            # the last measured frames be written before the program ends.
            time.sleep(1)
        finally:
            end_process(process, timeout=10)
        frames = frames_from(stamps)
    measured = [t for t in frames if wall_before <= t <= wall_after]
    if len(measured) < 2:
        raise RuntimeError("%s showed %d frames in %g s"
                           % (command[-1], len(measured), seconds))
    intervals = [(b - a) * 1000 for a, b in zip(measured, measured[1:])]
    # Frames counted in each whole second of the clock within the
    # measurement, as a frame counter on screen would count them.
    per_second = {}
    for t in measured:
        per_second[int(t)] = per_second.get(int(t), 0) + 1
    counts = [n for second, n in per_second.items()
              if measured[0] <= second and second + 1 <= measured[-1]]
    return {
        "frames": len(measured),
        "fps": (len(measured) - 1) / (measured[-1] - measured[0]),
        "busiest_second": max(counts, default=0),
        "seconds_over_60": sum(1 for n in counts if n > 60),
        "median_ms": statistics.median(intervals),
        "p95_ms": percentile(intervals, 95),
        "p99_ms": percentile(intervals, 99),
        "max_ms": max(intervals),
        "std_ms": statistics.pstdev(intervals),
        "late": sum(1 for i in intervals if i > PERIOD_MS + LATE_MS),
        "cpu_pct": 100 * (cpu_after - cpu_before) / (wall_after - wall_before),
        "peak_mb": peak / 1024,
        "private_mb": private / 1024,
        "first_frame_ms": (frames[0] - started) * 1000,
        "cpu_us_per_frame": (ns_after - ns_before) / 1000 / len(measured),
    }


START_S = 2.0
STALL_MS = 20


def measure_start(command, probe):
    """Frame gaps in the first START_S seconds of a game started with the
    Right arrow already held, as a player holding it while it opens."""
    with tempfile.TemporaryDirectory() as scratch, server("x11", 1) as base:
        stamps = os.path.join(scratch, "frames")
        environment = dict(base, FRAME_PROBE_OUT=stamps, LD_PRELOAD=probe)
        subprocess.run(["xdotool", "keydown", "Right"], env=base, check=True,
                       timeout=10)
        process = subprocess.Popen(command, env=environment,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            time.sleep(START_S + 1.5)
        finally:
            end_process(process, timeout=10)
            subprocess.run(["xdotool", "keyup", "Right"], env=base,
                           timeout=10)
        frames = frames_from(stamps)
    start = [t for t in frames if frames and t - frames[0] <= START_S]
    gaps = [(b - a) * 1000 for a, b in zip(start, start[1:])]
    if not gaps:
        raise RuntimeError("%s showed no frames" % command[-1])
    return {"frames": len(start), "first_gap_ms": gaps[0],
            "max_gap_ms": max(gaps),
            "gaps_over_20ms": sum(1 for g in gaps if g > STALL_MS)}


def start_line(name, runs):
    return name + " starting with Right held: " + "; ".join(
        "first_gap_ms=%.1f max_gap_ms=%.1f gaps_over_20ms=%d frames=%d" % (
            run["first_gap_ms"], run["max_gap_ms"], run["gaps_over_20ms"],
            run["frames"]) for run in runs)


FIELDS = [("frames", "%d"), ("fps", "%.3f"), ("busiest_second", "%d"),
          ("seconds_over_60", "%d"),
          ("median_ms", "%.2f"), ("p95_ms", "%.2f"), ("p99_ms", "%.2f"),
          ("max_ms", "%.2f"), ("std_ms", "%.3f"), ("late", "%d"),
          ("cpu_pct", "%.2f"), ("peak_mb", "%.1f"), ("private_mb", "%.1f"),
          ("first_frame_ms", "%.0f"), ("cpu_us_per_frame", "%.1f")]


def median_of(runs):
    return {name: statistics.median(run[name] for run in runs)
            for name, _ in FIELDS}


def line(name, figures):
    return name + ": " + " ".join(
        "%s=%s" % (key, fmt % figures[key]) for key, fmt in FIELDS)


def print_ratios(results, name, ours, theirs, keys):
    """One line of ours' figures over theirs', where both were measured."""
    if ours not in results or theirs not in results:
        return
    print(name + ": " + " ".join(
        "%s=%.2f" % (key, results[ours][key] / results[theirs][key])
        for key in keys if results[theirs][key]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--loop")
    parser.add_argument("--loop-exe")
    parser.add_argument("--exe")
    parser.add_argument("--exe-before")
    parser.add_argument("--pad")
    parser.add_argument("--before")
    parser.add_argument("--x11-only", action="store_true")
    parser.add_argument("--start", action="store_true")
    parser.add_argument("--only", action="append", metavar="LINE")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if args.loop_exe and not args.exe:
        parser.error("--loop-exe runs beside --exe, which is missing")
    probe = os.path.abspath(args.probe)

    subjects = [("zelvanor", [args.game], {}, "x11", 1)]
    if not args.x11_only:
        subjects += [("zelvanor on Wayland", [args.game], {}, "wayland", 1),
                     ("zelvanor at scale 2", [args.game], {}, "x11", 2),
                     ("zelvanor on Wayland at scale 2", [args.game], {},
                      "wayland", 2)]
    if args.before:
        subjects.append(("zelvanor before", [args.before], {}, "x11", 1))
    pad_folder = None
    if args.pad:
        # A pad plugged in and left at rest: "1", then its d-pad and stick.
        pad_folder = tempfile.mkdtemp(prefix="zelvanor-bench-pad-")
        with open(os.path.join(pad_folder, "pad"), "w") as f:
            f.write("1 0 0 0 0 0 0\n")
        subjects += [
            ("zelvanor focused", [args.game], {}, "x11", 1, True),
            ("zelvanor focused with a pad", [args.game],
             {"LD_PRELOAD": os.path.abspath(args.pad),
              "ZELVANOR_TEST_PAD": os.path.join(pad_folder, "pad")},
             "x11", 1, True)]
    if args.loop:
        subjects.append(("lean loop", [args.loop], {}, "x11", 1))
        if not args.x11_only:
            subjects.append(("lean loop on Wayland", [args.loop], {},
                             "wayland", 1))
    if args.baseline:
        subjects.append(("baseline", [args.baseline], {}, "x11", 1))
    prefix = None
    if args.exe:
        prefix = tempfile.mkdtemp(prefix="zelvanor-bench-wine-")
        create_prefix(os.path.join(prefix, "p"), 96)
        wine_env = {"WINEPREFIX": os.path.join(prefix, "p"),
                    "WINEDEBUG": "-all"}
        subjects.append(("zelvanor.exe under Wine", [WINE, args.exe],
                         wine_env, "x11", 1))
        if args.exe_before:
            subjects.append(("zelvanor.exe before under Wine",
                             [WINE, args.exe_before], wine_env, "x11", 1))
        if args.loop_exe:
            subjects.append(("lean loop.exe under Wine",
                             [WINE, args.loop_exe], wine_env, "x11", 1))
    if args.only:
        unknown = set(args.only) - {subject[0] for subject in subjects}
        if unknown:
            parser.error("no such line: " + ", ".join(sorted(unknown)))
        subjects = [subject for subject in subjects
                    if subject[0] in args.only]
    results = {}
    if args.start:
        starters = [("zelvanor", args.game)] + (
            [("zelvanor before", args.before)] if args.before else [])
        for name, game in starters:
            print(start_line(name, [measure_start([game], probe)
                                    for _ in range(args.runs)]), flush=True)
    try:
        runs = {subject[0]: [] for subject in subjects}
        for _ in range(args.runs):
            for name, command, env, kind, scale, *focused in subjects:
                runs[name].append(measure(command, env, probe, args.seconds,
                                          kind, scale, *focused))
        for name, _, _, _, _, *_ in subjects:
            results[name] = median_of(runs[name])
            print(line(name, results[name]), flush=True)
    finally:
        if pad_folder:
            shutil.rmtree(pad_folder)
        if prefix:
            remove_prefix(os.path.join(prefix, "p"))
            os.rmdir(prefix)
    ratio = functools.partial(print_ratios, results)
    if not args.x11_only:
        ratio("Wayland/X11", "zelvanor on Wayland", "zelvanor",
              ("cpu_pct", "peak_mb", "private_mb", "first_frame_ms"))
        ratio("X11 scale 2/1", "zelvanor at scale 2", "zelvanor",
              ("cpu_pct",))
        ratio("Wayland scale 2/1", "zelvanor on Wayland at scale 2",
              "zelvanor on Wayland", ("cpu_pct",))
    if args.before:
        ratio("zelvanor/before", "zelvanor", "zelvanor before",
              ("cpu_pct", "cpu_us_per_frame", "peak_mb", "first_frame_ms"))
    if args.exe and args.exe_before:
        ratio("zelvanor.exe/before", "zelvanor.exe under Wine",
              "zelvanor.exe before under Wine",
              ("cpu_pct", "cpu_us_per_frame", "peak_mb", "private_mb",
               "first_frame_ms"))
    if args.pad:
        ratio("with a pad/without", "zelvanor focused with a pad",
              "zelvanor focused", ("cpu_pct", "cpu_us_per_frame", "peak_mb"))
    against_loop = ("peak_mb", "private_mb", "first_frame_ms", "cpu_pct",
                    "p99_ms")
    ratio("zelvanor/lean loop", "zelvanor", "lean loop", against_loop)
    ratio("zelvanor on Wayland/lean loop", "zelvanor on Wayland",
          "lean loop on Wayland", against_loop)
    ratio("zelvanor.exe/lean loop.exe", "zelvanor.exe under Wine",
          "lean loop.exe under Wine", against_loop)
    if "baseline" in results:
        ratio("zelvanor/baseline", "zelvanor", "baseline",
              ("cpu_pct", "peak_mb", "first_frame_ms", "p99_ms", "std_ms"))


if __name__ == "__main__":
    main()
