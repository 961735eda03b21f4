#!/usr/bin/env python3
"""The installed window program under Xvfb, as a desktop sees it: its
WM_CLASS names the class the menu entry's StartupWMClass promises (so the
launcher files the window under Tessara's entry), and its _NET_WM_ICON holds
the installed theme icon, pixel for pixel, at each size it offers.

usage: window_identity.py DEST
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

dest = sys.argv[1]
share = os.path.join(dest, "usr/share")
title = "Tessara — Military-Grade Crypto Toolkit"
for tool in ["Xvfb", "xdotool", "xprop", "convert"]:
    if not shutil.which(tool):
        print(f"skip: {tool} not installed")
        sys.exit(77)

with open(os.path.join(share, "applications/dev.tessara.Tessara.desktop"), encoding="utf-8") as f:
    entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line and not line.startswith("#"))
failures = []

# Xvfb names a free display on the pipe once it accepts connections.
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
app = None
try:
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    env = dict(os.environ, DISPLAY=":" + display)
    app = subprocess.Popen([os.path.join(dest, "usr/bin", entry["Exec"])], env=env, cwd=tempfile.gettempdir(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    window = ""
    # Polls for the window to appear; the bound only ends a broken run.
    for _ in range(200):
        window = subprocess.run(["xdotool", "search", "--name", title], env=env, capture_output=True,
                                text=True).stdout.split()
        if window or app.poll() is not None:
            break
        time.sleep(0.1)
    if not window:
        print(f"FAIL: no window titled {title!r}: {app.stderr.read().decode() if app.poll() is not None else ''}")
        sys.exit(1)
    window = window[0]

    def prop(*args):
        return subprocess.run(["xprop", "-id", window, *args], env=env, capture_output=True, text=True).stdout

    classes = re.findall(r'"([^"]*)"', prop("WM_CLASS"))
    if len(classes) != 2 or classes[1] != entry["StartupWMClass"]:
        failures.append(f"WM_CLASS is {classes}, the menu entry's StartupWMClass {entry['StartupWMClass']!r}")

    # The window is named as it is created, the icon set just after.
    for _ in range(100):
        numbers = [int(n) for n in prop("-notype", "32c", "_NET_WM_ICON").partition("=")[2].replace(",", " ").split()]
        if numbers or app.poll() is not None:
            break
        time.sleep(0.1)
    sizes = []
    while numbers:
        width, height = numbers[0], numbers[1]
        pixels, numbers = numbers[2:2 + width * height], numbers[2 + width * height:]
        sizes.append(width)
        png = os.path.join(share, f"icons/hicolor/{width}x{height}/apps/{entry['Icon']}.png")
        if width != height or not os.path.isfile(png):
            failures.append(f"the window offers a {width}x{height} icon the theme lacks")
            continue
        rgba = subprocess.run(["convert", png, "-depth", "8", "RGBA:-"], capture_output=True, check=True).stdout
        argb = [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(rgba)] * 4)]
        if argb != pixels:
            differing = sum(x != y for x, y in zip(argb, pixels))
            failures.append(f"the window's {width}x{height} icon differs from {png} in {differing} pixels")
    if len(sizes) < 3 or min(sizes) > 16:
        failures.append(f"the window's icon comes at sizes {sizes}; a window list wants 16 and larger ones")
finally:
    if app:
        app.kill()
        app.wait()
    xvfb.kill()
    xvfb.wait()

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"window class {classes[1]!r} and icon at sizes {sizes}: ok")
