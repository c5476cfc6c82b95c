"""The service worker's cache is named after the files it caches: the same
files give the same name, a change to any of them a new one, so a visitor
gets a new build's files and never a stale cache.

Usage: cache_name_check.py BUILT_PAGE_DIR SW_TEMPLATE STAMP_SCRIPT
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

CACHED = ["index.html", "start.js", "zelvanor.js", "zelvanor.wasm",
          "zelvanor.svg", "zelvanor.webmanifest"]


def cache_name(folder, template, script):
    subprocess.run(["cmake", "-DFOLDER=" + folder, "-DTEMPLATE=" + template,
                    "-P", script], check=True)
    with open(os.path.join(folder, "sw.js")) as worker:
        found = re.search(r'const CACHE = "zelvanor " \+ '
                          r'self\.registration\.scope \+ " ([0-9a-f]+)";',
                          worker.read())
    assert found, "no cache name in sw.js"
    return found.group(1)


def main(built, template, script):
    with tempfile.TemporaryDirectory() as folder:
        for name in CACHED:
            shutil.copy(os.path.join(built, name), folder)
        first = cache_name(folder, template, script)
        assert cache_name(folder, template, script) == first, \
            "the same files gave another name"
        names = {first}
        for name in CACHED:
            with open(os.path.join(folder, name), "ab") as changed:
                changed.write(b"\n")
            names.add(cache_name(folder, template, script))
            assert len(names) == CACHED.index(name) + 2, \
                "a change to %s kept the cache name" % name
    print("cache names: %d builds, %d names" % (len(CACHED) + 1, len(names)))


if __name__ == "__main__":
    main(*sys.argv[1:])
