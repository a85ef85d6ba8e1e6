#!/usr/bin/env python3
"""Writes a small firmware archive (res_fw.rcc) and package archive (zelk_pkg_all.rcc) into a data folder,
as the application keeps them after "Update Archive", for screenshots and trying the pages without a
server. The firmware images are the test images of res/firmwares; the packages hold a name and a
description only. Needs rcc (Qt's resource compiler).

Usage: make-sample-archives.py DATADIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PACKAGES = {
    "demo_lights": ("Demo Lights",
                    "# Demo Lights\n\nFront and rear lights that follow the throttle and the brake.\n\n"
                    "* Brake light flashes on hard braking\n* Brightness from the app page\n\n"
                    "Works with controllers on firmware 6.00 and later."),
    "cruise_assist": ("Cruise Assist",
                      "# Cruise Assist\n\nHolds the speed after the throttle has been steady for three seconds. "
                      "A touch of the brake ends it.\n\n| Setting | Default |\n|---|---|\n| Hold delay | 3 s |\n"
                      "| Lowest speed | 8 km/h |"),
    "ride_logger": ("Ride Logger",
                    "# Ride Logger\n\nWrites speed, current and temperatures to the controller's file system "
                    "once a second."),
    "lib_math": ("lib_math", "Helpers for other packages."),
}


def package(name, description):
    body = b"ZELK Packet\x00"
    for key, value in (("name", name), ("description_md", description)):
        data = value.encode("utf-8")
        body += key.encode() + b"\x00" + struct.pack(">i", len(data)) + data
    return struct.pack(">I", len(body)) + zlib.compress(body)


def rcc(tree_dir, files, out):
    qrc = os.path.join(tree_dir, "archive.qrc")
    with open(qrc, "w") as f:
        f.write('<RCC><qresource prefix="/">\n')
        for rel in files:
            f.write("<file>%s</file>\n" % rel)
        f.write("</qresource></RCC>\n")
    subprocess.run(["rcc", "-binary", qrc, "-o", out], check=True, cwd=tree_dir)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data_dir = sys.argv[1]
    os.makedirs(data_dir, exist_ok=True)
    image = os.path.join(ROOT, "res", "firmwares", "Z60_o_Z60_MK2", "zelk_default.bin")
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for version in ("6.05", "6.02", "5.03"):
            for hw in ("Z60_o_Z60_MK2", "Z75_300"):
                rel = "fw_archive/%s/%s/zelk_default.bin" % (version, hw)
                os.makedirs(os.path.join(tmp, os.path.dirname(rel)), exist_ok=True)
                shutil.copyfile(image, os.path.join(tmp, rel))
                files.append(rel)
        rcc(tmp, files, os.path.join(data_dir, "res_fw.rcc"))
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for directory, (name, description) in PACKAGES.items():
            rel = "zelk_packages/%s/%s.zelkpkg" % (directory, directory)
            os.makedirs(os.path.join(tmp, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(tmp, rel), "wb") as f:
                f.write(package(name, description))
            files.append(rel)
        rcc(tmp, files, os.path.join(data_dir, "zelk_pkg_all.rcc"))


if __name__ == "__main__":
    main()
