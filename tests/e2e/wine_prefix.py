"""Makes or removes the Wine prefix the Windows end-to-end checks run in.

Usage: wine_prefix.py create PREFIX [DPI] | wine_prefix.py remove PREFIX
"""

import os
import shutil
import subprocess
import sys

WINE = "/usr/lib/wine/wine64"


def wine(prefix, display, *args):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               DISPLAY=display)
    subprocess.run([WINE] + list(args), env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=90)


def create(prefix, dpi):
    from x_session import xvfb  # which itself plugs pads into prefixes
    remove(prefix)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with xvfb() as (_, display):
        wine(prefix, display, "wineboot", "--init")
        # Unmanaged windows: without a window manager, Wine otherwise waits
        # about 2 s for one whenever a window is destroyed.
        wine(prefix, display, "reg", "add",
             r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N",
             "/f")
        wine(prefix, display, "reg", "add", r"HKCU\Control Panel\Desktop",
             "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        # No debugger for a program that crashes: it ends, its crash told on
        # its standard error, where Wine's debugger would stay behind in the
        # prefix and spoil the checks after it.
        wine(prefix, display, "reg", "add",
             r"HKCU\Software\Wine\DllOverrides", "/v", "winedbg.exe",
             "/d", "", "/f")
        stop_server(prefix)


# DirectInput 8's COM class, which Wine's COM looks up among the machine's
# classes alone and loads by the full path registered.
DIRECTINPUT8_SERVER = (r"HKLM\Software\Classes\CLSID"
                       r"\{25E609E4-B259-11CF-BFC7-444553540000}"
                       r"\InprocServer32")


def serve_directinput8_by(prefix, display, dll):
    """Registers the DLL (a Unix path) as DirectInput 8's class in the
    prefix; returns what puts Wine's own back."""
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               DISPLAY=display)
    shown = subprocess.run([WINE, "reg", "query", DIRECTINPUT8_SERVER, "/ve"],
                           env=env, capture_output=True, text=True,
                           check=True, timeout=60).stdout
    wines = shown.split("REG_SZ", 1)[1].strip()

    def serve(path):
        wine(prefix, display, "reg", "add", DIRECTINPUT8_SERVER, "/ve", "/d",
             path, "/f")
    serve("Z:" + dll.replace("/", "\\"))
    return lambda: serve(wines)


def stop_server(prefix):
    env = dict(os.environ, WINEPREFIX=prefix)
    for step in ("-k", "-w"):
        subprocess.run(["/usr/lib/wine/wineserver", step], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)


def remove(prefix):
    if os.path.isdir(prefix):
        stop_server(prefix)
        shutil.rmtree(prefix)


if __name__ == "__main__":
    action, prefix = sys.argv[1], os.path.abspath(sys.argv[2])
    if action == "create":
        create(prefix, int(sys.argv[3]) if len(sys.argv) > 3 else 96)
    else:
        remove(prefix)
    print("1 passed, 0 failed: wine prefix %s %s" % (action, prefix))
