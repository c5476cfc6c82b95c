"""Checks the packages as a player would meet them.

Usage:
  package_check.py deb BUILD_DIR   build the .deb and lintian it; then, in a
                                   copy of the machine's files whose changes
                                   stay in memory, install it with dpkg,
                                   play it from a player's PATH on X11 and
                                   Wayland, remove it and check nothing is
                                   left behind
  package_check.py archive BUILD_DIR
                                   build the portable Linux archive and the
                                   .deb, check the archive's files and that
                                   its program is the .deb's, install it with
                                   its install.sh into a player's home and
                                   into a prefix in use (spaces, quotes, $
                                   and % in their paths), check the launcher,
                                   play it in a private Xvfb, take it away
                                   with uninstall.sh and check the prefixes
                                   are as they were; then play the scripts'
                                   hazards (HAZARDS), each in a scene of its
                                   own, and check each scene kept what it
                                   held
  package_check.py zip BUILD_DIR   build the Windows zip, check it holds
                                   exactly the program, README and LICENSE,
                                   and play the program from it under Wine
  package_check.py web BUILD_DIR   build the web zip, check it holds exactly
                                   the page and what it loads, and play it
                                   unpacked in headless Chromium

The Linux packages are those of the build's CPU: an arm64 build's are
installed and played under qemu.
"""

import collections
import glob
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import wine_prefix  # noqa: E402

PLAYER_CHECKS = os.path.join(HERE, "..", "e2e", "test_play.py")
# The launcher's name and the software-centre id.
APP_ID = "invalid.zelvanor.Zelvanor"

# What /etc/profile gives a player on Debian: the games directories included.
PLAYER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"

LAUNCHER = "share/applications/%s.desktop" % APP_ID
# What install.sh puts into a prefix, besides its record of them.
INSTALLED = ["bin/zelvanor", LAUNCHER,
             "share/icons/hicolor/scalable/apps/zelvanor.svg",
             "share/metainfo/%s.metainfo.xml" % APP_ID,
             "share/man/man6/zelvanor.6.gz"]
RECORD = "share/zelvanor/installed"
ARCHIVE = sorted(INSTALLED + ["install.sh", "uninstall.sh", "prefix.sh",
                              "LICENSE", "LICENSE-SDL", "README.md"])
EXECUTABLE = {"bin/zelvanor", "install.sh", "uninstall.sh"}

# What SDL opens at run time, beyond what dpkg-shlibdeps finds: X11's client
# libraries, Wayland's, xkbcommon, libdecor with a plugin that draws title
# bars where the compositor draws none (GNOME), and libdbus, to ask the
# session's screensaver to keep the display on while someone plays.
RUN_TIME_DEPENDS = ["libx11-6", "libxext6", "libxcursor1", "libxi6",
                    "libxfixes3", "libxrandr2", "libxss1",
                    "libwayland-client0", "libwayland-cursor0",
                    "libwayland-egl1", "libxkbcommon0", "libdecor-0-0",
                    "libdecor-0-plugin-1-cairo", "libdbus-1-3"]


# The player's targets for the game of each Debian architecture: this
# machine's own, or arm64's under qemu.
PLAYED_ON = {"amd64": ("x11", "wayland"),
             "arm64": ("x11-arm64", "wayland-arm64")}


def failed(command, result):
    """Ends the check with what a failing command said."""
    sys.exit("%s ended with status %d:\n%s%s" % (
        " ".join(command), result.returncode, result.stdout[-3000:],
        result.stderr[-3000:]))


def run(*command, **options):
    result = subprocess.run(command, capture_output=True, text=True,
                            **options)
    if result.returncode != 0:
        failed(command, result)
    return result.stdout


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def play(target, game, *options, player=None):
    """The player's smoke checks (marked smoke), against the game as
    installed or unpacked; as the user and group "uid:gid" of player when
    given."""
    uid, gid = (int(n) for n in (player or "%d:%d" % (
        os.getuid(), os.getgid())).split(":"))
    with tempfile.TemporaryDirectory() as shots:
        os.chown(shots, uid, gid)
        subprocess.run(
            ["/usr/bin/python3", "-m", "pytest", "-q", "-p",
             "no:cacheprovider", PLAYER_CHECKS, "--target", target, "--game",
             game, "--shots", shots, "-m", "smoke"] + list(options),
            check=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
            user=uid, group=gid)


def installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            capture_output=True, text=True)
    return result.returncode == 0 and "installed" in result.stdout.split()


def check_deb(build_dir):
    for old in glob.glob(os.path.join(build_dir, "zelvanor_*.deb")):
        os.remove(old)
    run("cpack", "-G", "DEB", cwd=build_dir)
    [deb] = glob.glob(os.path.join(build_dir, "zelvanor_*.deb"))
    x11, wayland = PLAYED_ON[architecture(deb)]
    lintian = subprocess.run(["lintian", "--fail-on", "error", deb],
                             capture_output=True, text=True)
    print("lintian:", lintian.stdout.strip() or "nothing to report")
    expect(lintian.returncode == 0, "lintian: " + lintian.stdout)

    depends = run("dpkg-deb", "-f", deb, "Depends").strip()
    print("Depends:", depends)
    named = {alternative.split()[0] for relation in depends.split(",")
             for alternative in relation.split("|")}
    missing = [name for name in RUN_TIME_DEPENDS if name not in named]
    expect(not missing, "Depends lacks %s" % missing)
    copyright_file = read_member(
        deb_files(deb), "./usr/share/doc/zelvanor/copyright").decode()
    expect_licences(copyright_file, "the .deb's copyright file")

    in_private_copy("installed-deb", os.path.abspath(deb), x11, wayland)
    print("package contents:\n  " + "\n  ".join(deb_contents(deb)))


def deb_contents(deb):
    """The files a .deb installs, folders left out."""
    paths = [line.split()[-1].lstrip(".")
             for line in run("dpkg-deb", "-c", deb).splitlines()]
    return [path for path in paths if not path.endswith("/")]


def in_private_copy(*arguments):
    """Runs this script with arguments as root, in a mount namespace of its
    own, where the machine's file tree is a copy whose changes stay in
    memory: the machine's packages are as they were afterwards, a zelvanor
    installed on it included, however the check ends."""
    # Through sudo, the player's checks keep the player's environment.
    prefix = [] if os.geteuid() == 0 else ["sudo", "--preserve-env"]
    # The copy's mount point: empty out here, as nothing is mounted on it
    # outside the namespace.
    with tempfile.TemporaryDirectory(prefix="zelvanor-deb-root-") as staging:
        result = subprocess.run(
            [*prefix, "unshare", "--mount", "--propagation", "private",
             "/usr/bin/python3", os.path.abspath(__file__), *arguments,
             "%d:%d" % (os.getuid(), os.getgid()), staging])
    if result.returncode != 0:
        sys.exit(result.returncode)


def mount_points():
    """The mount points of this namespace, parents before their children."""
    with open("/proc/self/mountinfo") as mountinfo:
        # mountinfo writes a space, tab, newline or backslash as \ooo.
        return [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)),
                       line.split()[4]) for line in mountinfo]


def enter_private_copy(staging):
    """Makes this namespace's root an overlay of the machine's root file
    system, its changes in a tmpfs mounted on staging, with every other
    mount bound at its own place, and changes into it."""
    mounts = mount_points()
    run("mount", "-t", "tmpfs", "tmpfs", staging)
    upper, work, root = (os.path.join(staging, name)
                         for name in ("upper", "work", "root"))
    for folder in (upper, work, root):
        os.mkdir(folder)
    run("mount", "-t", "overlay", "overlay", "-o",
        "lowerdir=/,upperdir=%s,workdir=%s" % (upper, work), root)
    for point in mounts:
        if point != "/":
            run("mount", "--bind", point, root + point)
    cwd = os.getcwd()
    os.chroot(root)
    os.chdir(cwd)


def check_installed_deb(deb, x11, wayland, player, staging):
    """Installs the .deb with dpkg, checks what a player finds and plays it,
    removes it and checks nothing is left behind; in the private copy."""
    enter_private_copy(staging)
    if installed("zelvanor"):
        print("zelvanor is installed on this machine: removed from the copy")
        run("dpkg", "-r", "zelvanor")
    files = deb_contents(deb)
    run("dpkg", "-i", deb)
    try:
        game = shutil.which("zelvanor", path=PLAYER_PATH)
        expect(game == "/usr/games/zelvanor",
               "zelvanor on a player's PATH: %s" % game)
        with open("/usr/share/applications/%s.desktop" % APP_ID) as launcher:
            entry = launcher.read()
        expect("Exec=zelvanor" in entry and "Categories=Game;" in entry,
               "launcher: " + entry)
        expect(os.path.exists(
            "/usr/share/icons/hicolor/scalable/apps/zelvanor.svg"), "icon")
        # What software centres read, valid by AppStream's own checker.
        metainfo = "/usr/share/metainfo/%s.metainfo.xml" % APP_ID
        validation = subprocess.run(
            ["appstreamcli", "validate", "--no-net", metainfo],
            capture_output=True, text=True)
        print("appstreamcli:", validation.stdout.strip())
        expect(validation.returncode == 0, "metainfo: " + validation.stdout)
        play(x11, game, player=player)
        play(wayland, game, player=player)
    finally:
        run("dpkg", "-r", "zelvanor")
    left = [path for path in files if os.path.lexists(path)]
    left += [d for d in ("/usr/share/doc/zelvanor",) if os.path.exists(d)]
    expect(not left, "left behind: %s" % left)
    expect(not installed("zelvanor"), "still installed")


def architecture(deb):
    """The Debian architecture a package is named for."""
    return os.path.basename(deb)[:-len(".deb")].split("_")[2]


def expect_licences(text, where):
    """The game's own licence and SDL's, whose code is in the program."""
    expect("Permission is hereby granted, free of charge" in text,
           "%s: the game's licence is missing" % where)
    zlib = re.search(r"This software is provided 'as-is'.*freely, subject to"
                     r" the following restrictions", text, re.S)
    expect("Sam Lantinga" in text and zlib,
           "%s: SDL's zlib licence is missing" % where)


def deb_files(deb):
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                          capture_output=True).stdout
    return tarfile.open(fileobj=io.BytesIO(data))


def read_member(archive, name):
    return archive.extractfile(name).read()


def tree(folder):
    """Every path under the folder, directories marked with a slash."""
    paths = set()
    for top, folders, files in os.walk(folder):
        relative = os.path.relpath(top, folder)
        paths.update(os.path.normpath(os.path.join(relative, name)) + "/"
                     for name in folders)
        paths.update(os.path.normpath(os.path.join(relative, name))
                     for name in files)
    return paths


# A launcher's string escapes, undone before its quoting is read.
ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}


def exec_program(entry):
    """The command a launcher's Exec line runs: its string escapes undone,
    then its quoting, as desktops read it."""
    [value] = [line[len("Exec="):] for line in entry.splitlines()
               if line.startswith("Exec=")]
    unescaped = re.sub(r"\\(.)",
                       lambda m: ESCAPES.get(m.group(1), m.group(0)), value)
    # An argument is quoted whole, or not at all; in quotes a backslash
    # escapes " ` $ and itself.
    words = re.findall(r'"((?:[^"\\]|\\.)*)"|([^\s"]+)', unescaped)
    return [(bare or re.sub(r'\\([`"$\\])', r"\1", quoted)).replace("%%", "%")
            for quoted, bare in words]


def install(unpacked, home, *arguments):
    result = subprocess.run(
        [os.path.join(unpacked, "install.sh")] + list(arguments),
        capture_output=True, text=True, cwd=os.path.dirname(home),
        env=dict(os.environ, HOME=home))
    expect(result.returncode == 0, "install.sh: " + result.stderr)
    print(result.stdout.strip())


def uninstall(unpacked, home, *arguments):
    return subprocess.run(
        [os.path.join(unpacked, "uninstall.sh")] + list(arguments),
        capture_output=True, text=True, cwd=os.path.dirname(home),
        env=dict(os.environ, HOME=home))


def check_installed(unpacked, prefix):
    for path in INSTALLED:
        installed_file = os.path.join(prefix, path)
        expect(os.path.isfile(installed_file), "not installed: " + path)
        if path != LAUNCHER:
            with open(installed_file, "rb") as mine, \
                    open(os.path.join(unpacked, path), "rb") as packed:
                expect(mine.read() == packed.read(), "changed: " + path)
    expect(os.access(os.path.join(prefix, "bin/zelvanor"), os.X_OK),
           "the program is not executable")
    launcher = os.path.join(prefix, LAUNCHER)
    validation = subprocess.run(["desktop-file-validate", launcher],
                                capture_output=True, text=True)
    expect(validation.returncode == 0 and not validation.stdout.strip(),
           "launcher: " + validation.stdout)
    with open(launcher) as installed_launcher, \
            open(os.path.join(unpacked, LAUNCHER)) as packed_launcher:
        entry, packed = installed_launcher.read(), packed_launcher.read()
    expect(exec_program(entry) == [os.path.join(prefix, "bin/zelvanor")],
           "the launcher starts %s" % exec_program(entry))
    unchanged = [line for line in entry.splitlines()
                 if not line.startswith("Exec=")]
    expect(unchanged == [line for line in packed.splitlines()
                         if not line.startswith("Exec=")],
           "launcher: " + entry)


def snapshot(folder):
    """What is under the folder, links not followed: each path's kind, and a
    link's target or a file's mode and SHA-256 sum."""
    state = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                what = ("link to", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                what = ("folder",)
            else:
                with open(path, "rb") as data:
                    what = ("file", oct(stat.S_IMODE(info.st_mode)),
                            hashlib.sha256(data.read()).hexdigest()[:12])
            state[os.path.relpath(path, folder)] = what
    return state


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


# A file of the player's, which the scripts are to leave as it is: in the
# prefix, or where a link planted there leads.
THEIRS = b"the player's own\n"
# dpkg -S as it answers where the packages named in OWNERS have files in
# the prefix's launchers folder: in /usr, the Debian package zelvanor among
# them once it is installed.
DPKG = """[ "$1" = -S ] || exit 2
shift
[ "$1" != -- ] || shift
for path; do
  case $path in
    */share/applications) echo "$OWNERS: $path" ;;
    *) echo "dpkg-query: no path found matching pattern $path" >&2; found=1 ;;
  esac
done
exit ${found:-0}
"""
# mv, or with CUT_SHORT set, mv as it goes when the machine stops just after
# install.sh has written its record: nothing else is moved into place.
MV = """if [ -n "${CUT_SHORT:-}" ]; then
  for last; do :; done
  case $last in */share/zelvanor/installed) ;; *) exit 1 ;; esac
fi
exec %s "$@"
""" % shutil.which("mv")

# What a scene has set up in its folder: the prefix the scripts are given,
# "prefix" in the scene's folder unless it says another, what they find in
# their environment, and where they are started from: the scene's folder, or
# the one holding the archive's, by a path relative to it as the README has.
Scene = collections.namedtuple("Scene", "prefix env from_archive",
                               defaults=(None, {}, False))
# A run of install.sh or uninstall.sh ("install newer": a newer archive's)
# and what it is to do: end well or refuse, say some words and not others,
# with the variables given set.
Run = collections.namedtuple("Run", "script ok says lacks env",
                             defaults=((), (), {}))
# A hazard: the scene, and the runs, between which functions may change the
# scene as a player would. Once done, the scene's folder holds what it did,
# as it was, but for the paths left as the last function left them.
Hazard = collections.namedtuple("Hazard", "name scene runs left",
                                defaults=((),))


def scene_of(*files, **scene):
    """A scene holding the files, (path, bytes, mode) or (path, link
    target), both paths in the scene's folder."""
    def set_up(folder, unpacked):
        for path, *what in files:
            place = os.path.join(folder, path)
            if isinstance(what[0], bytes):
                write(place, *what)
            else:
                os.makedirs(os.path.dirname(place), exist_ok=True)
                os.symlink(os.path.join(folder, what[0]), place)
        return Scene(**scene)
    return set_up


def elsewhere():
    """A file of the player's, and a folder of theirs, beside the prefix."""
    return ("elsewhere/theirs", THEIRS, 0o600), ("elsewhere/man/theirs", b"")


def nested(folder, unpacked):
    return Scene(prefix=os.path.join(folder, "new", "nested", "prefix"))


def trailing_slash(folder, unpacked):
    prefix = os.path.join(folder, "prefix")
    return Scene(prefix=prefix + "//",
                 env={"XDG_DATA_DIRS": prefix + "/share:/usr/share"})


def cdpath(folder, unpacked):
    """An empty folder of the archive's name in CDPATH."""
    os.makedirs(os.path.join(folder, "unpacked before",
                             os.path.basename(unpacked)))
    return Scene(env={"CDPATH": os.path.join(folder, "unpacked before")},
                 from_archive=True)


def stub(folder, name, body):
    """A program of that name, first on the scripts' PATH."""
    write(os.path.join(folder, "stubs", name), ("#!/bin/sh\n" + body).encode(),
          0o755)
    return {"PATH": os.path.join(folder, "stubs") + ":" + os.environ["PATH"]}


def dpkg_owns(owners):
    def set_up(folder, unpacked):
        return Scene(env=dict(stub(folder, "dpkg", DPKG), OWNERS=owners))
    return set_up


def newer(folder, unpacked):
    """A newer archive beside this one, whose manual page differs, and mv
    that CUT_SHORT stops."""
    shutil.copytree(unpacked, os.path.join(folder, "newer"))
    write(os.path.join(folder, "newer", INSTALLED[4]), b"newer\n")
    return Scene(env=stub(folder, "mv", MV))


def changed(folder, unpacked):
    write(os.path.join(folder, "prefix", INSTALLED[0]), THEIRS, 0o755)


def linked(folder, unpacked):
    """The program in the prefix a link now, to a copy of it elsewhere."""
    program = os.path.join(folder, "prefix", INSTALLED[0])
    os.makedirs(os.path.join(folder, "elsewhere"))
    shutil.move(program, os.path.join(folder, "elsewhere/zelvanor"))
    os.symlink(os.path.join(folder, "elsewhere/zelvanor"), program)


def moved_out(folder, unpacked):
    """The prefix's manual pages moved out of it, and linked to."""
    pages = os.path.join(folder, "prefix/share/man")
    shutil.move(pages, os.path.join(folder, "elsewhere"))
    os.symlink(os.path.join(folder, "elsewhere"), pages)


def newer_page(folder, unpacked):
    with open(os.path.join(folder, "prefix", INSTALLED[4]), "rb") as page:
        return None if page.read() == b"newer\n" else "the page is not newer"


INSTALL, UNINSTALL = Run("install", True), Run("uninstall", True)
NOTHING_INSTALLED = Run("uninstall", False, ("not installed",))
PROGRAM_KEPT = ["prefix", "prefix/bin", "prefix/" + INSTALLED[0]]
HAZARDS = [
    *[Hazard("a file of the player's at " + path,
             scene_of(("prefix/" + path, THEIRS,
                       0o755 if path == INSTALLED[0] else 0o644)),
             [Run("install", False, ("prefix/" + path, "nothing is changed")),
              Run("uninstall", False)])
      for path in INSTALLED + [RECORD]],
    *[Hazard("a link at %s.new, beside it" % path,
             scene_of(*elsewhere(),
                      ("prefix/%s.new" % path, "elsewhere/theirs")),
             [INSTALL, UNINSTALL])
      for path in (INSTALLED[0], LAUNCHER, RECORD)],
    *[Hazard("a link at " + path,
             scene_of(*elsewhere(), ("prefix/" + path, "elsewhere/theirs")),
             [Run("install", False, ("prefix/" + path, "nothing is changed")),
              Run("uninstall", False)])
      for path in (INSTALLED[0], RECORD)],
    Hazard("a folder of the prefix that leads out of it",
           scene_of(*elsewhere(), ("prefix/share/man", "elsewhere/man")),
           [Run("install", False, ("prefix/share/man", "elsewhere/man")),
            NOTHING_INSTALLED]),
    Hazard("a folder of the prefix that leads into it",
           scene_of(("prefix/man/theirs", THEIRS, 0o644),
                    ("prefix/share/man", "prefix/man")),
           [INSTALL, UNINSTALL]),
    Hazard("a recorded file in a folder that leads out of the prefix now",
           scene_of(),
           [INSTALL, moved_out,
            Run("uninstall", True, ("prefix/share/man/man6/zelvanor.6.gz",
                                    "leads out of the prefix"))],
           left=["prefix", "prefix/share", "prefix/share/man", "elsewhere",
                 "elsewhere/man6", "elsewhere/man6/zelvanor.6.gz"]),
    Hazard("a file changed since install.sh put it there", scene_of(),
           [INSTALL, changed,
            Run("uninstall", True, ("prefix/bin/zelvanor", "changed since"))],
           left=PROGRAM_KEPT),
    Hazard("a link put in place of a file install.sh put there", scene_of(),
           [INSTALL, linked,
            Run("uninstall", True, ("prefix/bin/zelvanor", "a link now"))],
           left=PROGRAM_KEPT + ["elsewhere", "elsewhere/zelvanor"]),
    Hazard("a new prefix in new folders", nested, [INSTALL, UNINSTALL]),
    Hazard("a trailing slash", trailing_slash,
           [Run("install", True, lacks=("XDG_DATA_DIRS", "//")), UNINSTALL]),
    Hazard("a quoted ~", scene_of(prefix="~/games"),
           [Run("install", False, ("~/games", "$HOME")),
            Run("uninstall", False, ("~/games", "$HOME"))]),
    Hazard("CDPATH", cdpath, [INSTALL, UNINSTALL]),
    Hazard("a prefix where the Debian package is installed",
           dpkg_owns("desktop-file-utils, zelvanor"),
           [Run("install", False, ("prefix/share/applications",
                                   "sudo apt remove zelvanor")),
            NOTHING_INSTALLED]),
    Hazard("a prefix of the system's packages",
           dpkg_owns("desktop-file-utils, mutter"),
           [Run("install", False, ("prefix/share/applications", "dpkg -S")),
            NOTHING_INSTALLED]),
    Hazard("an update", newer,
           [INSTALL, Run("install newer", True), newer_page, UNINSTALL]),
    Hazard("an update cut short, taken away", newer,
           [INSTALL, Run("install newer", False, env={"CUT_SHORT": "yes"}),
            UNINSTALL]),
    Hazard("an update cut short, done again", newer,
           [INSTALL, Run("install newer", False, env={"CUT_SHORT": "yes"}),
            Run("install newer", True), newer_page, UNINSTALL]),
]


def check_hazards(unpacked, work):
    """Plays each hazard in a scene of its own, in a folder of work, and
    reports every way one went wrong."""
    failures = []
    for number, hazard in enumerate(HAZARDS):
        folder = os.path.join(work, "scene %d" % number)
        os.makedirs(os.path.join(folder, "home"))
        scene = hazard.scene(folder, unpacked)
        before = after = snapshot(folder)
        problems = []
        for run in hazard.runs:
            if callable(run):
                problems += filter(None, [run(folder, unpacked)])
                after = snapshot(folder)
                continue
            archive = (os.path.join(folder, "newer")
                       if run.script == "install newer" else unpacked)
            script = os.path.join(archive, run.script.split()[0] + ".sh")
            cwd = os.path.dirname(unpacked) if scene.from_archive else folder
            result = subprocess.run(
                [os.path.relpath(script, cwd) if scene.from_archive
                 else script, scene.prefix or os.path.join(folder, "prefix")],
                cwd=cwd, capture_output=True, text=True,
                env={**os.environ, "HOME": os.path.join(folder, "home"),
                     **scene.env, **run.env})
            said = result.stdout + result.stderr
            wrong = ["did not say %r" % words
                     for words in run.says if words not in said]
            wrong += ["said %r" % words
                      for words in run.lacks if words in said]
            if (result.returncode == 0) != run.ok:
                wrong.insert(0, "failed" if run.ok else "did not refuse")
            if wrong:
                problems.append("%s %s; it said:\n    %s" % (
                    run.script, ", ".join(wrong),
                    said.strip().replace("\n", "\n    ")))
        expected = dict(before)
        expected.update({path: after.get(path) for path in hazard.left})
        now = snapshot(folder)
        problems += ["%s is %s, not %s" % (path, now.get(path, "gone"),
                                           expected.get(path, "absent"))
                     for path in sorted(set(now) | set(expected))
                     if now.get(path) != expected.get(path)]
        if problems:
            failures.append(hazard.name + ":\n  " + "\n  ".join(problems))
        else:
            print("safe: " + hazard.name)
    expect(not failures, "hazards:\n" + "\n".join(failures))


def check_archive(build_dir):
    with tempfile.TemporaryDirectory() as work:
        run("cpack", "-G", "DEB;TGZ", "-B", work, cwd=build_dir)
        [archive] = glob.glob(os.path.join(work, "zelvanor-*-linux-*.tar.gz"))
        [deb] = glob.glob(os.path.join(work, "zelvanor_*.deb"))
        version = os.path.basename(deb).split("_")[1]
        # The archive names the CPU as the kernel does, the .deb as Debian.
        processor = {"amd64": "x86_64", "arm64": "aarch64"}[architecture(deb)]
        top = "zelvanor-%s-linux-%s" % (version, processor)
        expect(os.path.basename(archive) == top + ".tar.gz",
               "archive %s beside %s" % (archive, deb))

        with tarfile.open(archive) as packed:
            members = packed.getmembers()
            expect(all(m.name.startswith(top + "/") and ".." not in
                       m.name.split("/") and (m.isfile() or m.isdir())
                       for m in members),
                   "outside %s/: %s" % (top, [m.name for m in members]))
            files = {m.name[len(top) + 1:]: m for m in members if m.isfile()}
            expect(sorted(files) == ARCHIVE,
                   "archive holds %s" % sorted(files))
            wrong_modes = [name for name, m in files.items()
                           if bool(m.mode & 0o111) != (name in EXECUTABLE)]
            expect(not wrong_modes, "modes of %s" % wrong_modes)
            program = packed.extractfile(files["bin/zelvanor"]).read()
            expect_licences(
                packed.extractfile(files["LICENSE"]).read().decode() +
                packed.extractfile(files["LICENSE-SDL"]).read().decode(),
                "the archive's licence files")
            packed.extractall(work)
        expect(program == read_member(deb_files(deb), "./usr/games/zelvanor"),
               "the archive's program differs from the .deb's")
        print("program: %d bytes, the same in the archive and the .deb"
              % len(program))
        unpacked = os.path.join(work, top)

        # A player's home with no ~/.local yet: install.sh's default prefix.
        home = os.path.join(work, 'home of "$USER" 50%')
        os.mkdir(home)
        prefix = os.path.join(home, ".local")
        before = tree(home)
        install(unpacked, home)
        check_installed(unpacked, prefix)
        play(PLAYED_ON[architecture(deb)][0],
             os.path.join(prefix, "bin/zelvanor"))
        result = uninstall(unpacked, home)
        expect(result.returncode == 0, "uninstall.sh: " + result.stderr)
        expect(tree(home) == before,
               "uninstall.sh changed %s" % (tree(home) ^ before))
        again = uninstall(unpacked, home)
        expect(again.returncode != 0 and "not installed" in again.stderr,
               "uninstall.sh again: %s" % again.stderr)

        # A prefix in use: other programs' files, directories, and caches of
        # launchers and icons that desktops read. Installed twice, as an
        # update would be.
        prefix = os.path.join(work, "usr local", "it's mine")
        for folder in ("bin", "share/metainfo", "share/applications",
                       "share/icons/hicolor/scalable/apps"):
            os.makedirs(os.path.join(prefix, folder))
        other = os.path.join(prefix, "share/applications/other.desktop")
        icons = os.path.join(prefix, "share/icons/hicolor")
        shutil.copy(os.path.join(unpacked, INSTALLED[2]),
                    os.path.join(icons, "scalable/apps/other.svg"))
        with open(other, "w") as launcher:
            launcher.write("[Desktop Entry]\nType=Application\nName=Other\n"
                           "Exec=other\nMimeType=text/x-other;\n")
        run("update-desktop-database", os.path.dirname(other))
        run("gtk-update-icon-cache", "-q", "-t", icons)
        icon_cache = os.path.join(icons, "icon-theme.cache")
        before = tree(prefix)
        for _ in range(2):
            install(unpacked, home, prefix)
        check_installed(unpacked, prefix)
        with open(icon_cache, "rb") as cache:
            expect(b"zelvanor" in cache.read(), "icon cache not updated")
        result = uninstall(unpacked, home, prefix)
        expect(result.returncode == 0, "uninstall.sh: " + result.stderr)
        expect(tree(prefix) == before,
               "uninstall.sh changed %s" % (tree(prefix) ^ before))
        with open(icon_cache, "rb") as cache:
            expect(b"zelvanor" not in cache.read(), "icon cache not updated")
        with open(os.path.join(os.path.dirname(other), "mimeinfo.cache")) as c:
            expect("text/x-other=other.desktop" in c.read(),
                   "mime cache lost the other launcher")

        # The scripts are the same in every archive: once will do.
        if processor == os.uname().machine:
            check_hazards(unpacked, work)
    print("archive contents: " + ", ".join(ARCHIVE))


def check_zip(build_dir):
    run("cpack", "-G", "ZIP", cwd=build_dir)
    [archive] = glob.glob(os.path.join(build_dir, "zelvanor-*-win64.zip"))
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        expect(names == ["LICENSE", "LICENSE-SDL", "README.md",
                         "zelvanor.exe"],
                         "zip holds %s" % names)
        with tempfile.TemporaryDirectory() as unpacked:
            z.extractall(unpacked)
            prefix = os.path.join(unpacked, "wine")
            wine_prefix.create(prefix, 96)
            try:
                play("wine", os.path.join(unpacked, "zelvanor.exe"),
                     "--wine-prefix", prefix)
            finally:
                wine_prefix.remove(prefix)
    print("zip contents: " + ", ".join(names))


def check_web(build_dir):
    run("cpack", "-G", "ZIP", cwd=build_dir)
    [archive] = glob.glob(os.path.join(build_dir, "zelvanor-*-web.zip"))
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        expect(names == ["LICENSE", "README.md", "index.html", "start.js",
                         "sw.js", "zelvanor.js", "zelvanor.svg",
                         "zelvanor.wasm", "zelvanor.webmanifest"],
               "zip holds %s" % names)
        with tempfile.TemporaryDirectory() as unpacked:
            z.extractall(unpacked)
            play("web", unpacked)
    print("zip contents: " + ", ".join(names))


if __name__ == "__main__":
    if sys.argv[1] == "installed-deb":
        check_installed_deb(*sys.argv[2:])
        sys.exit()
    {"deb": check_deb, "archive": check_archive, "zip": check_zip,
     "web": check_web}[sys.argv[1]](sys.argv[2])
    print("1 passed, 0 failed: %s package" % sys.argv[1])
