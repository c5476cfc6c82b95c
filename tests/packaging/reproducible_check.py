"""Checks that a commit's packages come out the same wherever, whenever and
by whomever they are built: the packages of the release build the suite
has made (scripts/package --from), and those scripts/package builds afresh
in a copy of the source at another path (deeper and longer), later and
under another umask, are byte-identical, and SHA256SUMS verifies them;
the first replaces an earlier run's packages in its folder. Before that,
scripts/package --from is given folders and builds it is to refuse, each
with one line, changing nothing: a folder holding anything but an earlier
run's packages, and a build missing.
Packing the suite's own release build, rather than building a first time,
halves what the check costs. Only a release build is packed: given any
other, the check says so and ends with status 77, which CTest counts as
skipped.

Usage: reproducible_check.py SOURCE_DIR RELEASE_BUILD_DIR
"""

import collections
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_check import snapshot, write  # noqa: E402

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


# The sub-builds of a release build that scripts/package --from packs.
BUILDS = ("", "arm64", "windows", "web")
# What a folder scripts/package is given holds, besides an earlier run's
# package and SHA256SUMS: files by name, with their bytes, or links by name,
# to where they lead; the builds of the release build, which has no programs
# but what CPack reads; the folder scripts/package is given, in the first;
# and what it is to say when it refuses.
Refusal = collections.namedtuple("Refusal", "name holds builds says into",
                                 defaults=(BUILDS, None, ""))
EARLIER = "zelvanor_0.9.0_amd64.deb"
REFUSALS = [
    Refusal("a file of someone else's", {"notes.txt": b"mine\n"},
            says="notes.txt"),
    Refusal("a package no SHA256SUMS lists",
            {"zelvanor-1.0.0-web.zip": b"downloaded\n"},
            says="zelvanor-1.0.0-web.zip"),
    Refusal("a package changed since", {EARLIER: b"changed\n"}, says=EARLIER),
    Refusal("a link", {"zelvanor-1.0.0-win64.zip": ("link", "../elsewhere")},
            says="zelvanor-1.0.0-win64.zip"),
    Refusal("a folder", {"_CPack_Packages/x": b""}, says="_CPack_Packages"),
    Refusal("a hidden file", {".notes": b"mine\n"}, says=".notes"),
    Refusal("a file in the folder's place", {}, says="not a folder",
            into="SHA256SUMS"),
    Refusal("a build missing", {}, BUILDS[:3], says="web"),
]


def earlier_run(folder):
    """A folder as scripts/package leaves it: a package, its sum listed."""
    data = b"an earlier run's package\n"
    write(os.path.join(folder, EARLIER), data)
    write(os.path.join(folder, "SHA256SUMS"), b"%s  %s\n" % (
        hashlib.sha256(data).hexdigest().encode(), EARLIER.encode()))


def check_refusals(source, work):
    """scripts/package --from refuses each folder and build of REFUSALS, in
    one line, and changes nothing."""
    failures = []
    for number, refusal in enumerate(REFUSALS):
        scene = os.path.join(work, "refusal %d" % number)
        out = os.path.join(scene, "packages")
        earlier_run(out)
        for name, what in refusal.holds.items():
            if isinstance(what, bytes):
                write(os.path.join(out, name), what)
            else:
                os.symlink(what[1], os.path.join(out, name))
        built = os.path.join(scene, "release")
        write(os.path.join(built, "CMakeCache.txt"),
              b"CMAKE_BUILD_TYPE:STRING=Release\n")
        for build in refusal.builds:
            write(os.path.join(built, build, "CPackConfig.cmake"), b"")
        before = snapshot(scene)
        result = subprocess.run(
            [os.path.join(source, "scripts", "package"), "--from", built,
             os.path.join(out, refusal.into)],
            capture_output=True, text=True)
        said = result.stderr.strip()
        after = snapshot(scene)
        problems = ["%s %s" % (path, "gone" if path not in after else
                               "new" if path not in before else "changed")
                    for path in sorted(set(before) | set(after))
                    if before.get(path) != after.get(path)]
        if (result.returncode == 0 or refusal.says not in said or
                "\n" in said or "nothing is changed" not in said):
            problems.insert(0, "status %d, said %r" % (result.returncode,
                                                       said))
        if problems:
            failures.append("%s: %s" % (refusal.name, "; ".join(problems)))
        else:
            print("refused:", refusal.name)
    return failures


def packages(folder):
    return sorted(name for name in os.listdir(folder)
                  if name.endswith(PACKAGE_ENDINGS))


def main():
    source = os.path.abspath(sys.argv[1])
    built = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="zelvanor-reproducible-")
    try:
        failures = check_refusals(source, work)
        if failures:
            sys.exit("\n".join(failures))
        kind = build_type(built)
        if kind != "Release":
            print("skipped: packages are made from a release build, and %s "
                  "is not one (CMAKE_BUILD_TYPE %s); the release preset "
                  "runs this check: ctest --preset release -R "
                  "package.reproducible" % (built, kind or "unset"))
            sys.exit(SKIPPED)
        history = git_dir(source)
        earlier_run(os.path.join(work, "first"))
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
            # The earlier run's package in the first gone, and nothing
            # of CPack's left.
            if sorted(os.listdir(out)) != sorted(names + ["SHA256SUMS"]):
                failures.append("%s holds %s" % (out, os.listdir(out)))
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
