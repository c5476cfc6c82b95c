"""Checks that a commit's packages come out the same wherever, whenever and
by whomever they are built: scripts/package run in two copies of the
source, at two different paths (one deeper and longer than the other), one
after the other and so at two different times, the second with another
umask, gives byte-identical packages, and SHA256SUMS verifies them.

Usage: reproducible_check.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

PACKAGE_ENDINGS = (".deb", ".tar.gz", ".zip")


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


def build(source, folder, umask):
    """scripts/package in a copy of the source at folder, which takes the
    time of the last commit from the source's own history."""
    copy_sources(source, folder)
    out = os.path.join(folder, "packages")
    git_dir = subprocess.run(
        ["git", "-C", source, "rev-parse", "--absolute-git-dir"], check=True,
        capture_output=True, text=True).stdout.strip()
    env = dict(os.environ, GIT_DIR=git_dir)
    env.pop("SOURCE_DATE_EPOCH", None)
    result = subprocess.run(
        # Its builds give way to the checks running beside it.
        ["nice", "bash", "-c", 'umask %s && exec scripts/package "$1"' % umask,
         "-", out], cwd=folder, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("scripts/package failed in %s:\n%s%s"
                 % (folder, result.stdout[-3000:], result.stderr[-3000:]))
    return out


def packages(folder):
    return sorted(name for name in os.listdir(folder)
                  if name.endswith(PACKAGE_ENDINGS))


def main():
    source = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="zelvanor-reproducible-")
    try:
        first = build(source, os.path.join(work, "a"), "022")
        second = build(source, os.path.join(
            work, "a second place", "deeper", "zelvanor-source"), "077")
        names = packages(first)
        print("packages:", " ".join(names))
        failures = []
        if len(names) != 4 or names != packages(second):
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
