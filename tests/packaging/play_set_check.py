"""Checks the package sets of scripts/packages against this Debian 12
machine, where everything is installed.

Usage:
  play_set_check.py ROOT

The play build of the source at ROOT is configured afresh from the play
preset into a folder of its own, which finds SDL built in the cache; what
it and SDL's build use is mapped to the Debian packages holding it:

- every package of every set is in this release's archive;
- everything the play build uses (the programs it runs, the headers it
  compiles, the libraries it links, the Python modules its scripts
  import) comes from the play set, what it depends on, or the base system;
  and so do the Debian package's dependencies, which the game needs to run;
- what scripts/picture imports and starts, and what the player checks'
  modules it borrows import, comes from the play set, the picture set,
  what they depend on, or the base system;
- every package of the play set serves it: it holds something the play
  build uses or scripts/fetch_sdl needs, or the Debian package depends on
  it. A transitional package counts as serving through what it depends on.
"""

import ast
import glob
import importlib.util
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# Where the system's own files are: the rest (the build, SDL's cache) is
# no package's.
SYSTEM = ("/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/etc/")


def package_sets(path):
    """{set name: [package, ...]} as scripts/setup reads scripts/packages."""
    sets, current = {}, None
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            heading = re.fullmatch(r"\[([a-z]+)\]", line)
            if heading:
                current = sets.setdefault(heading.group(1), [])
            elif line:
                current.extend(line.split())
    return sets


def unavailable(packages):
    """The packages this release's archive has no candidate for."""
    out = subprocess.run(["apt-cache", "policy"] + packages,
                         capture_output=True, text=True).stdout
    known, name = set(), None
    for line in out.splitlines():
        if not line.startswith(" "):
            name = line.rstrip(":")
        elif line.split()[:1] == ["Candidate:"] and line.split()[1] != "(none)":
            known.add(name)
    return [p for p in packages if p not in known]


def installed():
    """{package: (dependency alternatives, Essential or required?, owns
    files beyond its docs?)} for every installed package, names without
    their architecture, and {virtual name: providers}."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f",
         "${Package}\t${db:Status-Status}\t${Essential}\t${Priority}\t"
         "${Pre-Depends}, ${Depends}\t${Provides}\n"],
        capture_output=True, text=True, check=True).stdout
    packages, providers = {}, {}
    for line in out.splitlines():
        name, status, essential, priority, depends, provides = \
            line.split("\t")
        if status != "installed":
            continue
        alternatives = []
        for clause in depends.split(","):
            names = [re.split(r"[ :(]", a.strip())[0]
                     for a in clause.split("|") if a.strip()]
            if names:
                alternatives.append(names)
        base = essential == "yes" or priority == "required"
        previous = packages.get(name, ([], False))
        packages[name] = (previous[0] + alternatives, previous[1] or base)
        for virtual in provides.split(","):
            if virtual.strip():
                providers.setdefault(re.split(r"[ (]", virtual.strip())[0],
                                     set()).add(name)
    return packages, providers


def closure(roots, packages, providers):
    """The roots and everything they depend on, through every installed
    alternative and provider."""
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for alternatives in packages.get(name, ([], False))[0]:
            for a in alternatives:
                todo.extend([a] if a in packages else
                            sorted(providers.get(a, ())))
    return seen


def owners():
    """{path: {package}} from dpkg's file lists, and {package: number of
    its files beyond its docs and lintian's overrides}."""
    owned, counts = {}, {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        name = os.path.basename(listing)[:-len(".list")].split(":")[0]
        with open(listing) as f:
            for path in f.read().splitlines():
                owned.setdefault(path, set()).add(name)
                if (not path.startswith(("/usr/share/doc/",
                                         "/usr/share/lintian/")) and
                        not os.path.isdir(path)):
                    counts[name] = counts.get(name, 0) + 1
    return owned, counts


def hops(path):
    """A path and every link it leads through, as named and resolved, each
    also as merged /usr names it: dpkg knows a file by the name its package
    gave it."""
    names, seen = [], set()
    while path and path not in seen and len(seen) < 20:
        seen.add(path)
        names.append(path)
        real = os.path.realpath(path)
        names.append(real)
        if not os.path.islink(path):
            break
        target = os.readlink(path)
        path = os.path.normpath(os.path.join(os.path.dirname(path), target))
    more = []
    for name in names:
        if name.startswith("/usr/"):
            more.append(name[len("/usr"):])
        else:
            more.append("/usr" + name)
    return names + more


def cache_paths(cache, programs_only=False):
    """The system files a CMake cache names: programs and libraries, or its
    programs alone (FindX11 names every X library it finds, used or not)."""
    found = set()
    with open(cache) as f:
        for line in f:
            match = re.match(r"[^#/][^:=]*:(FILEPATH|PATH|INTERNAL|STRING)="
                             r"(/.*)$", line.rstrip("\n"))
            if match:
                for value in match.group(2).split(";"):
                    if not value.startswith(SYSTEM) or not os.path.isfile(
                            value):
                        continue
                    library = re.search(r"\.(so(\.|$)|a$)", value)
                    if not (programs_only and (library or not os.access(
                            value, os.X_OK))):
                        found.add(value)
    return found


def pkg_config_libraries(cache):
    """The libraries pkg-config found for the modules SDL's own checks ask
    for: Wayland's EGL among them, whose headers SDL carries itself. Not
    those of CMake's FindFontconfig, which FindX11 calls for Xft."""
    with open(cache) as f:
        return {value for value in re.findall(
            r"^pkgcfg_lib_(?!PKG_FONTCONFIG_)\S+:FILEPATH=(/\S+)$", f.read(),
            re.M) if os.path.isfile(value)}


def ninja_paths(build):
    """The system files a build's build.ninja names (the programs its
    commands run, the libraries it links), and the headers its built
    objects were compiled with."""
    found = set()
    with open(os.path.join(build, "build.ninja")) as f:
        for word in re.findall(r"(?<![\w.-])/[^\s\"';$]+", f.read()):
            if word.startswith(SYSTEM) and os.path.isfile(word):
                found.add(word)
    deps = subprocess.run(["ninja", "-C", build, "-t", "deps"],
                          capture_output=True, text=True).stdout
    for line in deps.splitlines():
        line = line.strip()
        if line.startswith(SYSTEM):
            found.add(line)
    return found


def parsed(path):
    with open(path) as f:
        return ast.parse(f.read())


def imported_files(tree):
    """The files of the modules a piece of code imports, as found from the
    search path now: "" for one found nowhere, or built in."""
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names = [a.name for a in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module:
            names = [node.module]
        else:
            continue
        for name in names:
            found = importlib.util.find_spec(name.split(".")[0])
            yield found.origin if found and found.origin else ""


def scripts_imports(build):
    """The files of the modules that the Python scripts the build runs
    import."""
    with open(os.path.join(build, "build.ninja")) as f:
        scripts = set(re.findall(r"python3\S* (/\S+\.py)", f.read()))
    return {path for script in scripts for path in imported_files(
        parsed(script)) if path.startswith(SYSTEM)}


def game_headers(build):
    """The system headers the game's files include, found by the compiler's
    preprocessor alone (-M), with the commands the build would compile them
    with; the build's own headers, not made yet, are taken as made (-MG)."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    found = set()
    for entry in commands:
        words = shlex.split(entry["command"])
        out = words.index("-o")
        words[out:out + 2] = []
        listed = subprocess.run(words + ["-M", "-MG"], cwd=entry["directory"],
                                capture_output=True, text=True, check=True)
        for word in listed.stdout.replace("\\\n", " ").split():
            if word.startswith(SYSTEM):
                found.add(os.path.normpath(word))
    return found


def deb_depends(build):
    """The first choice of each dependency the Debian package states."""
    with open(os.path.join(build, "CPackConfig.cmake")) as f:
        match = re.search(r'set\(CPACK_DEBIAN_PACKAGE_DEPENDS "([^"]*)"\)',
                          f.read())
    return [re.split(r"[ (|]", clause.strip())[0]
            for clause in match.group(1).split(",")]


def fetch_needs(root, owned):
    """The packages holding a program or file scripts/fetch_sdl names."""
    with open(os.path.join(root, "scripts", "fetch_sdl")) as f:
        text = f.read()
    needs = set()
    for word in set(re.findall(r"[\w./+-]+", text)):
        for path in ([word] if word.startswith("/") else
                     ["/usr/bin/" + word]):
            needs.update(owned.get(path, ()))
    return needs


def commands_in(tree):
    """The programs a piece of code starts whenever it runs: the first word
    of each list of words it writes out whole, as its commands are
    written, but for those it starts only on some condition."""
    found, todo = set(), [tree]
    while todo:
        node = todo.pop()
        if (isinstance(node, ast.List) and node.elts and
                isinstance(node.elts[0], ast.Constant) and
                isinstance(node.elts[0].value, str) and
                re.fullmatch(r"[\w.+-]+", node.elts[0].value)):
            found.add(node.elts[0].value)
        if not isinstance(node, ast.If):
            todo.extend(ast.iter_child_nodes(node))
    return found


def picture_needs(root):
    """The system files scripts/picture needs: the modules it and the
    player checks' modules it borrows import, however deep, and the
    programs it and the functions it takes from them start as it calls
    them."""
    e2e = os.path.join(root, "tests", "e2e") + os.sep
    sys.path.insert(0, e2e)
    try:
        picture = parsed(os.path.join(root, "scripts", "picture"))
        programs = commands_in(picture)
        for node in picture.body:
            if not isinstance(node, ast.ImportFrom):
                continue
            path = next(imported_files(node), "")
            if path.startswith(e2e):
                taken = {a.name for a in node.names}
                programs |= {program for definition in parsed(path).body
                             if isinstance(definition, ast.FunctionDef) and
                             definition.name in taken
                             for program in commands_in(definition)}
        found = {"/usr/bin/" + program for program in programs
                 if os.path.isfile("/usr/bin/" + program)}
        todo, seen = [picture], set()
        while todo:
            for path in imported_files(todo.pop()):
                if path.startswith(e2e) and path not in seen:
                    seen.add(path)
                    todo.append(parsed(path))
                elif path.startswith(SYSTEM):
                    found.add(path)
        return found
    finally:
        sys.path.remove(e2e)


def check(root):
    sets = package_sets(os.path.join(root, "scripts", "packages"))
    faults = []
    missing = unavailable([name for names in sets.values()
                           for name in names])
    if missing:
        faults.append("not in this release's archive: " + " ".join(missing))

    with tempfile.TemporaryDirectory() as folder:
        configure = subprocess.run(
            ["cmake", "--preset", "play", "-B", folder, "-S", root],
            cwd=root, capture_output=True, text=True)
        if configure.returncode != 0:
            return ["the play build does not configure:\n" +
                    configure.stdout + configure.stderr]
        used = cache_paths(os.path.join(folder, "CMakeCache.txt"), True)
        used |= scripts_imports(folder)
        with open(os.path.join(folder, "CMakeCache.txt")) as f:
            sdl_dir = re.search(r"^SDL3_DIR:PATH=(.*)$", f.read(),
                                re.M).group(1)
        used |= ninja_paths(folder)
        used |= game_headers(folder)
        runtime = deb_depends(folder)
    # The headers of SDL's own build, in the cache beside its install; but
    # not the system's EGL and KHR headers, which SDL takes where they are
    # installed and otherwise its own copies of (as on a fresh system).
    sdl_build = os.path.join(sdl_dir.split("/install/")[0], "build")
    khronos = os.path.join(os.path.dirname(sdl_build), "source", "src",
                           "video", "khronos")
    used |= {path for path in ninja_paths(sdl_build)
             if not (path.startswith("/usr/include/") and os.path.isfile(
                 os.path.join(khronos, path[len("/usr/include/"):])))}
    used |= cache_paths(os.path.join(sdl_build, "CMakeCache.txt"), True)
    used |= pkg_config_libraries(os.path.join(sdl_build, "CMakeCache.txt"))

    packages, providers = installed()
    owned, counts = owners()
    base = [name for name, (_, is_base) in packages.items() if is_base]
    play = sets["play"]
    brought = closure(play + base, packages, providers)

    serving = {}
    for path in sorted(used):
        for name in hops(path):
            for owner in owned.get(name, ()):
                serving.setdefault(owner, path)
    for owner, path in sorted(serving.items()):
        if owner not in brought:
            faults.append("the play build uses %s, from %s, which the play "
                          "set does not bring" % (path, owner))
    for name in runtime:
        if name not in brought:
            faults.append("the Debian package depends on %s, which the play "
                          "set does not bring" % name)
    # The README's picture takes the play set and the picture set alone.
    with_picture = closure(play + sets.get("picture", []) + base, packages,
                           providers)
    for path in sorted(picture_needs(root)):
        owners_of = {owner for name in hops(path)
                     for owner in owned.get(name, ())}
        if owners_of and not owners_of & with_picture:
            faults.append("scripts/picture uses %s, from %s, which the play "
                          "and picture sets do not bring"
                          % (path, " or ".join(sorted(owners_of))))

    served = set(serving) | set(runtime) | fetch_needs(root, owned)
    for name in play:
        transitional = counts.get(name, 0) == 0
        if name in served:
            continue
        if transitional and any(
                a in served for alternatives in packages[name][0]
                for a in alternatives):
            continue
        faults.append("the play set's %s serves nothing the play build "
                      "uses, scripts/fetch_sdl needs or the game depends on"
                      % name)
    return faults


def main(root):
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("play set: every package serves the play build, which needs no "
          "other")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
