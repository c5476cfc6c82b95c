"""Checks that the build from the source finds SDL's cache where the XDG
rules put it, and builds SDL in it whatever characters its path has.

Usage:
  sdl_cache_check.py ROOT SDL_SOURCE SDL_BUILD

Each case configures the play build of the source at ROOT into a folder of
its own, with a cache in a scratch folder holding a copy of SDL's source
(SDL_SOURCE) that stops where the case needs it to:

- a cache whose path has spaces, an apostrophe, a backtick, round and curly
  brackets, an ampersand and a letter beyond ASCII, given with a trailing
  slash: SDL's configure runs there (its compile checks pass CMAKE_C_FLAGS,
  where the folder maps are) and finds the files SDL_BUILD, SDL's build in
  the user's cache, compiles; its build runs the Wayland scanner and stops
  at its first compile, whose message shows the file's name as the program
  would carry it, mapped; the error names the build's log and shows its
  last lines;
- XDG_CACHE_HOME unset, empty or relative, the last two counting as unset:
  SDL's configure, failing at once, is the one in ~/.cache, and the error
  names its log and shows the log's last lines;
- paths SDL cannot be built in: one line names the path and why, and
  nothing is made there.

And scripts/fetch_sdl finds the same cache, and fetches into one whose path
has every character above and those too, with apt's own parser reading
back each folder it was given (apt-get stands in for the download;
apt-config is apt's).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_NAME = "libsdl3-3.2.10+ds"
# The lines of the log the error shows.
TAIL = 20
# A home folder's name as a player may have it.
ODD = "Zoë's cache (a=b) & `x` {2} !%^~:@+"
# XDG_CACHE_HOME unset, and values that count as unset.
UNSET = [None, "", "cache", "~/cache"]
# What SDL cannot be built in, as cmake/sdl3.cmake names it.
UNBUILDABLE = ['a"b', "a\\b", "a;b", "a|b", "a$b", "a[1]", "a*", "a?",
               "a#b", "a<b>", "a,b"]

# Stands in for apt-get as scripts/fetch_sdl runs it: an archive for
# indextargets; for update and source, each folder as apt's own parser
# reads the options it was given; for source, an unpacked tree.
FAKE_APT_GET = r"""#!/bin/bash
set -eu
options=()
while [ $# -gt 0 ]; do
  case $1 in
    -o | -c) options+=("$1" "$2"); shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
if [ "$1" = indextargets ]; then
  echo http://archive.invalid/debian
  exit
fi
eval "$(apt-config "${options[@]}" shell \
  sources Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d \
  lists Dir::State::Lists/d status Dir::State::status/f \
  archives Dir::Cache::Archives/d)"
printf '%s\0' "$1" "$sources" "$parts" "$lists" "$status" "$archives" \
  >>"$FAKE_APT_RECORD"
if [ "$1" = source ]; then
  mkdir SOURCE_NAME
  : >SOURCE_NAME/CMakeLists.txt
fi
""".replace("SOURCE_NAME", SOURCE_NAME)


def cache_env(value, **more):
    """This environment with XDG_CACHE_HOME set to value, or unset."""
    env = dict(os.environ, **more)
    env.pop("XDG_CACHE_HOME", None)
    if value is not None:
        env["XDG_CACHE_HOME"] = value
    return env


def words(text):
    """Text with its line breaks and runs of spaces as single spaces: CMake
    wraps an error's text at its spaces."""
    return " ".join(text.split())


def sdl_copy(sdl_source, cache, edit=None):
    """A copy of SDL's source in the cache, where scripts/fetch_sdl puts it,
    with the file edit names replaced by a new one, made from its text by
    edit's function."""
    copy = os.path.join(cache, "zelvanor", "sdl-source", SOURCE_NAME)
    shutil.copytree(sdl_source, copy, symlinks=True)
    if edit:
        name, text = edit
        path = os.path.join(copy, name)
        with open(path) as f:
            old = f.read()
        os.remove(path)
        with open(path, "w") as f:
            f.write(text(old))
    return copy


def configure(root, folder, env):
    """The play build configured afresh into folder, under env: its status
    and its output."""
    result = subprocess.run(
        ["cmake", "--preset", "play", "-S", root, "-B", folder], cwd=folder,
        env=env, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def sdl_folder(cache):
    """SDL's folder in the cache, or None."""
    folder = os.path.join(cache, "zelvanor")
    built = [name for name in os.listdir(folder)
             if re.fullmatch(r"sdl-[0-9.]+-[0-9a-f]{8}", name)]
    return os.path.join(folder, built[0]) if built else None


def sdl_log(cache, step):
    """The log of SDL's step in the cache, as the error should name it."""
    folder = sdl_folder(cache)
    return os.path.join(folder, step + ".log") if folder else None


def objects(build):
    """The objects an SDL build folder compiles, named within it."""
    listed = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"],
                            capture_output=True, text=True).stdout
    return sorted(line.split(":")[0] for line in listed.splitlines()
                  if re.match(r"[^:]*\.o:", line))


def check_shows_tail(case, output, log, faults):
    """The error names the log and shows its last lines."""
    if not log or not os.path.isfile(log):
        faults.append("%s: SDL's folder has no log; the configure said:\n%s"
                      % (case, output[-3000:]))
        return
    with open(log) as f:
        tail = f.read().splitlines()[-TAIL:]
    if words(log) not in words(output):
        faults.append("%s: the error does not name the log %s:\n%s"
                      % (case, log, output[-3000:]))
    shown = [line.strip() for line in output.splitlines()]
    for line in tail:
        if line.strip() not in shown:
            faults.append("%s: the error does not show the log's line %r:\n%s"
                          % (case, line, output[-3000:]))
            break


def check_odd_cache(root, sdl_source, sdl_build, work, faults):
    cache = os.path.join(work, ODD)
    marker = "stopped where the check asks"
    sdl_copy(sdl_source, cache, (
        "src/SDL_internal.h",
        lambda text: text + '\n#pragma message "compiled as " __FILE__\n'
        '#error "%s"\n' % marker))
    build = os.path.join(work, "odd-build")
    os.mkdir(build)
    status, output = configure(root, build, cache_env(cache + "/"))
    case = "a cache at %s" % cache
    log = sdl_log(cache, "build")
    if status == 0 or marker not in output:
        faults.append("%s: SDL did not build as far as its first compile:\n%s"
                      % (case, output[-3000:]))
        return
    check_shows_tail(case, output, log, faults)
    if "compiled as sdl/src/SDL_internal.h" not in output:
        faults.append("%s: SDL's files are not named as SDL's own in the "
                      "compile:\n%s" % (case, output[-3000:]))
    # SDL finds its files with CMake's file(GLOB), which a pattern's
    # characters in the folder's path would turn up empty.
    found, expected = objects(os.path.join(sdl_folder(cache), "build")), \
        objects(sdl_build)
    if not expected or found != expected:
        faults.append("%s: SDL compiles %d files, as against %d in %s"
                      % (case, len(found), len(expected), sdl_build))


def check_unset_caches(root, sdl_source, work, faults):
    home = os.path.join(work, "home")
    cache = os.path.join(home, ".cache")
    marker = "SDL's configure fails where the check asks"
    sdl_copy(sdl_source, cache, (
        "CMakeLists.txt",
        lambda text: 'message(FATAL_ERROR "%s")\n%s' % (marker, text)))
    for number, value in enumerate(UNSET):
        build = os.path.join(work, "unset-build-%d" % number)
        os.mkdir(build)
        status, output = configure(root, build, cache_env(value, HOME=home))
        case = "XDG_CACHE_HOME=%r" % value
        if status == 0 or "Building SDL" not in output or \
                " in %s/zelvanor/sdl-" % cache not in output:
            faults.append("%s: SDL was not configured in ~/.cache:\n%s"
                          % (case, output[-3000:]))
            continue
        check_shows_tail(case, output, sdl_log(cache, "configure"), faults)
        if marker not in output:
            faults.append("%s: the error does not show why SDL's configure "
                          "failed:\n%s" % (case, output[-3000:]))


def check_unbuildable(root, work, faults):
    for name in UNBUILDABLE:
        cache = os.path.join(work, name)
        build = os.path.join(work, "unbuildable-build")
        os.mkdir(build)
        status, output = configure(root, build, cache_env(cache))
        shutil.rmtree(build)
        if (status == 0 or "which SDL cannot be built in" not in output or
                "\n    %s/zelvanor\n" % cache not in output):
            faults.append("a cache at %s: no line says SDL cannot be "
                          "built there:\n%s" % (cache, output[-3000:]))
        if os.path.exists(cache):
            faults.append("a cache at %s was made" % cache)


def fetch_sdl(root, work, env):
    """scripts/fetch_sdl run in the scratch folder, under env, with apt-get
    standing in: its status and output, and each apt command it ran with
    the folders apt read from its options."""
    tools = os.path.join(work, "tools")
    if not os.path.isdir(tools):
        os.mkdir(tools)
        with open(os.path.join(tools, "apt-get"), "w") as f:
            f.write(FAKE_APT_GET)
        os.chmod(os.path.join(tools, "apt-get"), 0o755)
    record = os.path.join(work, "apt-record")
    result = subprocess.run(
        [os.path.join(root, "scripts", "fetch_sdl")], cwd=work,
        env=dict(env, FAKE_APT_RECORD=record,
                 PATH=tools + os.pathsep + env["PATH"]),
        capture_output=True, text=True)
    read = []
    if os.path.exists(record):
        with open(record) as f:
            read = f.read().split("\0")[:-1]
        os.remove(record)
    commands = [(read[i], read[i + 1:i + 6]) for i in range(0, len(read), 6)]
    return result, commands


def check_fetch(root, work, faults):
    home = os.path.join(work, "fetch-home")
    present = os.path.join(home, ".cache", "zelvanor", "sdl-source",
                           SOURCE_NAME)
    os.makedirs(present)
    open(os.path.join(present, "CMakeLists.txt"), "w").close()
    for value in UNSET:
        result, _ = fetch_sdl(root, work, cache_env(value, HOME=home))
        if result.returncode != 0 or result.stdout != present + "\n":
            faults.append("fetch_sdl with XDG_CACHE_HOME=%r: not the source "
                          "in ~/.cache: %s%s"
                          % (value, result.stdout, result.stderr))

    cache = os.path.join(work, "fetch " + ODD + "\"\\;|$HOME [1]*? #<>,")
    result, commands = fetch_sdl(root, work, cache_env(cache))
    work_dir = os.path.join(cache, "zelvanor", "sdl-source")
    source = os.path.join(work_dir, SOURCE_NAME)
    if (result.returncode != 0 or result.stdout != source + "\n" or
            not os.path.isfile(os.path.join(source, "CMakeLists.txt"))):
        faults.append("fetch_sdl into %s: not fetched there: %s%s"
                      % (cache, result.stdout, result.stderr))
    apt = os.path.join(work_dir, "apt")
    expected = [os.path.join(apt, "sources.list"),
                os.path.join(apt, "sources.list.d") + "/",
                os.path.join(apt, "lists") + "/",
                os.path.join(apt, "state", "status"),
                os.path.join(apt, "cache", "archives") + "/"]
    if [name for name, _ in commands] != ["update", "source"]:
        faults.append("fetch_sdl into %s: apt ran %s, not update and source"
                      % (cache, [name for name, _ in commands]))
    for name, folders in commands:
        if folders != expected:
            faults.append("fetch_sdl into %s: apt's %s read its folders as "
                          "%s, not %s" % (cache, name, folders, expected))


def check(root, sdl_source, sdl_build):
    faults = []
    work = tempfile.mkdtemp(prefix="zelvanor-sdl-cache-")
    try:
        check_fetch(root, work, faults)
        check_unbuildable(root, work, faults)
        check_unset_caches(root, sdl_source, work, faults)
        check_odd_cache(root, sdl_source, sdl_build, work, faults)
    finally:
        shutil.rmtree(work)
    return faults


def main(root, sdl_source, sdl_build):
    faults = check(os.path.abspath(root), sdl_source, sdl_build)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("SDL's cache: found as the XDG rules say, and SDL configures and "
          "compiles in a path with odd characters")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
