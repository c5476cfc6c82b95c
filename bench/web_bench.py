"""Web benchmark: the web program in headless Chromium, measured from
outside the game: at rest, with an arrow held (the spider sweeping left and
right), the same with the CPU throttled fourfold, and with the browser's
frame-rate limit off; beside a minimal page that moves one square a frame.

A probe injected before the page loads times each frame by the vsync that
shows it: the timestamp of the animation frame in whose callbacks, or in
the microtasks that follow them, the frame's first putImageData runs (the
game resumes there under Asyncify, later than the vsync and later still on
a slow CPU, but in time for that vsync's picture); a frame put between
animation frames shows at the next one. Reported, the median of RUNS runs
of SECONDS each after a second of warm-up: frames a second, the busiest
whole second, the intervals between the vsyncs of frames (median, p99,
max), the share of frames that reached the screen a vsync or more late,
main-thread script time per frame (from the browser's own performance
metrics), the vsync of the first frame after navigation start, and the
page's weight (everything a visit loads to play, gzip-compressed).

With --before, another build of the web program is measured beside this
one on each of the game's lines, run for run in turn, so that both meet
the same load.

Usage: web_bench.py WEB_DIR [--before WEB_DIR] [--seconds 10] [--runs 3]
                    [--only LINE ...]
"""

import argparse
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "e2e"))
import browser_chromium  # noqa: E402
from web_session import static_server  # noqa: E402

# Every animation frame's callbacks carry its vsync's time; the microtasks
# after each callback run before any other task, and a message posted in
# the frame is handled only once the frame has been rendered.
PROBE = """
window.frameStamps = [];
let vsync = null;      // the animation frame running now, or null
let shown = false;     // a frame was put in it
let waiting = false;   // a frame was put between animation frames
const frameEnds = new MessageChannel();
frameEnds.port1.onmessage = () => { vsync = null; };
const request = window.requestAnimationFrame;
window.requestAnimationFrame = function (callback) {
    return request.call(window, time => {
        if (time !== vsync) {
            vsync = time;
            shown = waiting;
            if (waiting) {
                window.frameStamps.push(time);
                waiting = false;
            }
            frameEnds.port2.postMessage(null);
        }
        return callback(time);
    });
};
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (vsync === null) {
        waiting = true;
    } else if (!shown) {
        window.frameStamps.push(vsync);
        shown = true;
    }
    return put.apply(this, args);
};
"""


WARM_UP_S = 1
# Long enough for the module to load and compile on a busy machine, with
# the CPU throttled.
FIRST_FRAME_S = 30


def script_seconds(driver):
    metrics = driver.cdp("Performance.getMetrics")["metrics"]
    return {m["name"]: m["value"] for m in metrics}["ScriptDuration"]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


# The least a moving page does: one square, moved a pixel and put on a
# canvas as soon as it loads and at every animation frame. Its figures are
# this browser's floor.
REFERENCE = """<!doctype html><title>reference</title>
<canvas width="800" height="600"></canvas><script>
const context = document.querySelector("canvas").getContext("2d");
const square = new ImageData(20, 20);
let x = 0;
(function frame() {
    x = (x + 1) % 780;
    context.putImageData(square, x, 290);
    requestAnimationFrame(frame);
})();
</script>
"""

# An arrow held through the page's own key events, turned round every two
# seconds so that the spider keeps moving between the field's edges.
SWEEP = """
let key = "ArrowRight";
const press = (type, code) =>
    dispatchEvent(new KeyboardEvent(type, {code: code, key: code}));
press("keydown", key);
setInterval(() => {
    press("keyup", key);
    key = key === "ArrowRight" ? "ArrowLeft" : "ArrowRight";
    press("keydown", key);
}, 2000);
"""

# What a visit loads to play; the icons are fetched only to install.
PAGE = ("index.html", "start.js", "zelvanor.js", "zelvanor.wasm",
        "zelvanor.svg", "zelvanor.webmanifest", "sw.js")


def measure(folder, seconds, unlimited=False, held=False, throttle=1):
    with tempfile.TemporaryDirectory() as home:
        served = os.path.join(home, "games")
        os.makedirs(served)
        os.symlink(os.path.abspath(folder), os.path.join(served, "zelvanor"))
        with static_server(os.path.join(served, "zelvanor")) as server, \
                browser_chromium.start(home, 1024, 800,
                                       unlimited=unlimited) as driver:
            driver.preload(PROBE)
            driver.cdp("Performance.enable")
            if throttle != 1:
                driver.cdp("Emulation.setCPUThrottlingRate", rate=throttle)
            driver.visit(server.address)
            # The module loads and compiles after the page has: slower
            # throttled, and slower still on a busy machine.
            deadline = time.monotonic() + FIRST_FRAME_S
            while not driver.run("return window.frameStamps.length"):
                if time.monotonic() > deadline:
                    raise RuntimeError("%s drew nothing in %d s"
                                       % (folder, FIRST_FRAME_S))
                time.sleep(0.05)
            if held:
                driver.run(SWEEP)
            time.sleep(WARM_UP_S)
            start = driver.run("return performance.now()")
            script_before = script_seconds(driver)
            time.sleep(seconds)
            end = driver.run("return performance.now()")
            script_after = script_seconds(driver)
            stamps = driver.run("return window.frameStamps")
    frames = stamps
    measured = [t for t in frames if start <= t <= end]
    if len(measured) < 3:
        raise RuntimeError("%s drew %d frames in %g s"
                           % (folder, len(measured), seconds))
    intervals = [b - a for a, b in zip(measured, measured[1:])]
    per_second = {}
    for t in measured:
        per_second[int(t // 1000)] = per_second.get(int(t // 1000), 0) + 1
    whole = [n for s, n in per_second.items()
             if measured[0] <= s * 1000 and (s + 1) * 1000 <= measured[-1]]
    return {
        "fps": (len(measured) - 1) / ((measured[-1] - measured[0]) / 1000),
        "busiest_second": max(whole, default=0),
        "median_ms": statistics.median(intervals),
        "p99_ms": percentile(intervals, 99),
        # Frames shown a vsync or more later than the one before.
        "missed_pct": 100 * sum(1 for i in intervals
                                if i > 1.5 * statistics.median(intervals))
        / len(intervals),
        "max_ms": max(intervals),
        "script_ms_per_frame":
            1000 * (script_after - script_before) / len(measured),
        "first_frame_ms": frames[0],
    }


FIELDS = [("fps", "%.3f"), ("busiest_second", "%d"), ("median_ms", "%.2f"),
          ("p99_ms", "%.2f"), ("max_ms", "%.2f"), ("missed_pct", "%.2f"),
          ("script_ms_per_frame", "%.3f"), ("first_frame_ms", "%.0f")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--before", metavar="WEB_DIR",
                        help="another build, measured beside this one")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", action="append", metavar="LINE",
                        help="measure only the lines of this name (as "
                        "printed, before the colon; with --before, its "
                        "line too); may be repeated")
    args = parser.parse_args()
    weight = sum(len(gzip.compress(open(os.path.join(args.folder, name),
                                        "rb").read(), 9))
                 for name in PAGE)
    print("page weight: %.1f KB gzip-compressed (%s)"
          % (weight / 1024, ", ".join(PAGE)), flush=True)
    with tempfile.TemporaryDirectory() as reference:
        with open(os.path.join(reference, "index.html"), "w") as page:
            page.write(REFERENCE)
        # Each line: its name, the page, and how it is played.
        lines = [("reference page", reference, {}),
                 ("reference page, CPU throttled 4x", reference,
                  {"throttle": 4})]
        for name, how in [
                ("web", {}), ("web, arrow held", {"held": True}),
                ("web, arrow held, CPU throttled 4x",
                 {"held": True, "throttle": 4}),
                ("web, frame-rate limit off", {"unlimited": True})]:
            lines.append((name, args.folder, how))
            if args.before:
                lines.append((name + ", before", args.before, how))
        unknown = set(args.only or ()) - {name for name, _, _ in lines}
        if unknown:
            parser.error("no such line: " + ", ".join(sorted(unknown)))
        lines = [line for line in lines if not args.only or
                 line[0] in args.only or
                 line[0].removesuffix(", before") in args.only]
        # Run for run in turn, as the machine's load changes.
        runs = {name: [] for name, _, _ in lines}
        for _ in range(args.runs):
            for name, folder, how in lines:
                runs[name].append(measure(folder, args.seconds, **how))
        for name, _, _ in lines:
            figures = {key: statistics.median(run[key] for run in runs[name])
                       for key, _ in FIELDS}
            print(name + ": " + " ".join(
                "%s=%s" % (key, fmt % figures[key]) for key, fmt in FIELDS),
                flush=True)


if __name__ == "__main__":
    main()
