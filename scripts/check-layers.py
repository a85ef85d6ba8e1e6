#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first; a folder may include its own headers and those of the folders it builds on.
The links (transport) build on wire alone: they carry framed bytes, not commands or parameters.
The same order is declared in cmake/ZelkCore.cmake.
"""
import os
import re
import sys

BELOW = {
    "wire": set(),
    "config": {"wire"},
    "protocol": {"wire", "config"},
    "transport": {"wire"},
    "app": {"wire", "config", "protocol", "transport"},
    "workflows": {"wire", "config", "protocol", "transport", "app"},
    "firmware": {"wire", "config", "protocol", "transport", "app", "workflows"},
    "scripting": {"wire", "config", "protocol", "transport", "app", "workflows"},
    "simulator": {"wire", "config"},
    "tools/cli": {"wire", "config", "protocol", "transport", "app", "workflows", "firmware", "scripting"},
    "mobile": {"wire", "config", "protocol", "transport", "app", "workflows", "firmware", "scripting", "simulator"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for layer in sorted(BELOW, key=len, reverse=True):
        if path.startswith(layer + "/"):
            return layer
    return None


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    bad = []
    for layer in BELOW:
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cpp", ".h")):
                continue
            rel = "%s/%s" % (layer, name)
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as fh:
                for no, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = layer_of(m.group(1))
                    if target and target != layer and target not in BELOW[layer]:
                        bad.append("%s:%d includes %s (layer %s is not below %s)" % (rel, no, m.group(1), target, layer))
    for b in bad:
        print(b)
    if bad:
        print("layer check: %d include(s) reach a layer above their own" % len(bad))
        return 1
    print("layer check: every include stays within its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
