"""Reads the Linux game binary and checks that the one program runs on every
current distribution: no symbol of glibc newer than 2.34 (Ubuntu 22.04,
Debian 12, Fedora 35 and later have it), and no SDL needed from the system,
as SDL is linked in.

Usage: portable_check.py zelvanor
"""

import re
import subprocess
import sys

NEWEST_GLIBC = (2, 34)


def read(*command):
    return subprocess.run(command, check=True, capture_output=True,
                          text=True).stdout


def glibc_versions(binary):
    """Each GLIBC_ version the binary's dynamic symbols ask for, with the
    symbols that ask for it."""
    versions = {}
    for line in read("objdump", "-T", binary).splitlines():
        match = re.search(r"\(?GLIBC_(\d+(?:\.\d+)+)\)?\s+(\S+)$", line)
        if match:
            version = tuple(int(part) for part in match.group(1).split("."))
            versions.setdefault(version, []).append(match.group(2))
    return versions


def needed_libraries(binary):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                      read("readelf", "-dW", binary))


def opened_by_name(binary, needed):
    """Libraries the program names but does not need at start: those SDL
    opens as it starts a video driver or input, which the Debian package's
    Depends must name by hand."""
    with open(binary, "rb") as program:
        names = set(re.findall(rb"lib[\w+-]+(?:-[\d.]+)?\.so(?:\.\d+)+",
                               program.read()))
    return sorted(name.decode() for name in names
                  if name.decode() not in needed)


def main():
    binary = sys.argv[1]
    failed = []

    versions = glibc_versions(binary)
    if not versions:
        sys.exit("no GLIBC_ symbol versions read from %s" % binary)
    newest = max(versions)
    print("newest GLIBC_ version: %s (%s)" % (
        ".".join(map(str, newest)), ", ".join(sorted(versions[newest]))))
    if newest > NEWEST_GLIBC:
        failed.append("glibc %s needed, at most %s allowed" % (
            ".".join(map(str, newest)), ".".join(map(str, NEWEST_GLIBC))))

    needed = needed_libraries(binary)
    print("needed libraries: " + ", ".join(needed))
    print("opened by name at run time: " +
          (", ".join(opened_by_name(binary, needed)) or "none"))
    sdl = [name for name in needed if re.match(r"libSDL\d", name, re.I)]
    if sdl:
        failed.append("needs SDL from the system: " + ", ".join(sdl))

    if failed:
        sys.exit("\n".join(failed))
    print("1 passed, 0 failed: runs on glibc %s and needs no SDL from the "
          "system" % ".".join(map(str, NEWEST_GLIBC)))


if __name__ == "__main__":
    main()
