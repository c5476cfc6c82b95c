"""Checks that a commit's packages come out the same wherever, whenever and
by whomever they are built: the packages of the release build the suite
has made (scripts/package --from), and those scripts/package builds afresh
in a copy of the source at another path (deeper and longer), later and
under another umask, are byte-identical, and SHA256SUMS verifies them.
Packing the suite's own release build, rather than building a first time,
halves what the check costs. Only a release build is packed: given any
other, the check says so and ends with status 77, which CTest counts as
skipped.

Usage: reproducible_check.py SOURCE_DIR RELEASE_BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

PACKAGE_ENDINGS = (".deb", ".tar.gz", ".zip")
# The Debian package and the portable archive for x86-64 and for arm64, the
# Windows zip and the web zip.
PACKAGES = 6
# The status the check ends with where it cannot run (SKIP_RETURN_CODE).
SKIPPED = 77


def build_type(build):
    """The build's CMAKE_BUILD_TYPE, as scripts/package --from reads it."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    return None


def copy_sources(source, destination):
    """The files of the working tree that git tracks or would, as they
    are now."""
    listed = subprocess.run(
        ["git", "-C", source, "ls-files", "-z", "--cached", "--others",
         "--exclude-standard"], check=True, capture_output=True).stdout
    for name in listed.decode().split("\0"):
        if not name or not os.path.isfile(os.path.join(source, name)):
            continue  # deleted in the working tree
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(source, name), target)


def git_dir(source):
    return subprocess.run(
        ["git", "-C", source, "rev-parse", "--absolute-git-dir"], check=True,
        capture_output=True, text=True).stdout.strip()


def package(folder, history, out, umask, *options):
    """scripts/package of the source in folder, into out, under the umask;
    it takes the time of the last commit from the history given (the git
    folder of the source the check was given), wherever folder lies."""
    # A job for each core: the suite's other builds are done by the time
    # this one starts, and on a machine busy with other work the check,
    # the last to end, gets a fairer share of it.
    env = dict(os.environ, GIT_DIR=history,
               CMAKE_BUILD_PARALLEL_LEVEL=str(os.cpu_count() or 1))
    env.pop("SOURCE_DATE_EPOCH", None)
    script = os.path.join(folder, "scripts", "package")
    result = subprocess.run(
        ["bash", "-c", 'umask %s && exec "$@"' % umask, "-", script,
         *options, out], cwd=folder, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("scripts/package failed in %s:\n%s%s"
                 % (folder, result.stdout[-3000:], result.stderr[-3000:]))
    return out


def packages(folder):
    return sorted(name for name in os.listdir(folder)
                  if name.endswith(PACKAGE_ENDINGS))


def main():
    source = os.path.abspath(sys.argv[1])
    built = os.path.abspath(sys.argv[2])
    kind = build_type(built)
    if kind != "Release":
        print("skipped: packages are made from a release build, and %s is "
              "not one (CMAKE_BUILD_TYPE %s); the release preset runs this "
              "check: ctest --preset release -R package.reproducible"
              % (built, kind or "unset"))
        sys.exit(SKIPPED)
    work = tempfile.mkdtemp(prefix="zelvanor-reproducible-")
    try:
        history = git_dir(source)
        first = package(source, history, os.path.join(work, "first"), "022",
                        "--from", built)
        copy = os.path.join(work, "a second place", "deeper",
                            "zelvanor-source")
        copy_sources(source, copy)
        second = package(copy, history, os.path.join(copy, "packages"),
                         "077")
        names = packages(first)
        print("packages:", " ".join(names))
        failures = []
        if len(names) != PACKAGES or names != packages(second):
            failures.append("package names differ: %s and %s"
                            % (names, packages(second)))
        for name in names:
            with open(os.path.join(first, name), "rb") as a, \
                    open(os.path.join(second, name), "rb") as b:
                if a.read() != b.read():
                    failures.append("%s differs between the two builds"
                                    % name)
        for out in (first, second):
            check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"],
                                   cwd=out, capture_output=True, text=True)
            print(check.stdout.strip())
            listed = [line.split()[-1] for line in
                      open(os.path.join(out, "SHA256SUMS")).read().splitlines()]
            if check.returncode != 0 or sorted(listed) != names:
                failures.append("SHA256SUMS in %s: %s" % (out, check.stdout))
        differing = [f for f in failures if f.endswith("two builds")]
        if differing and shutil.which("diffoscope"):
            for name in names:
                report = subprocess.run(
                    ["diffoscope", "--text", "-", "--max-report-size",
                     "20000", os.path.join(first, name),
                     os.path.join(second, name)],
                    capture_output=True, text=True)
                print(report.stdout[:20000])
        if failures:
            sys.exit("\n".join(failures))
        print("the two builds are byte-identical")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
