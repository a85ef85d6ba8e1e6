#!/usr/bin/env python3
"""Writes the small test images of the built-in firmware catalogue and res/firmwares.qrc.

The project ships no controller firmware. Each catalogue entry gets a few kilobytes of patterned data
instead, so that the catalogue, the file checks and the upload paths work on real files. The data is
deterministic: re-running the script reproduces the committed files byte for byte. Release builds replace
the trees below res/ with real images (see README.md, "Firmware images").
"""
import json
import os
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "res")

MOTOR_CONTROLLERS = ["Z60_o_Z60_MK2", "Z75_300", "Z100_250", "ZLite"]
BMS = ["ZBMS_16S_o_ZBMS_16S_LV", "ZBMS_32S"]
TABLE = os.path.join(RES, "firmwares_hw_table.json")


def image(name, size=4096):
    """Marker text, a counting pattern, an erased (0xFF) stretch of whole upload chunks, a CRC trailer."""
    seed = zlib.crc32(name.encode())
    text = ("ZELK TEST IMAGE %s - patterned data, not a firmware\n" % name).encode()
    body = bytearray(text)
    x = seed
    while len(body) < size // 2:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        # Mostly small values with repeats, as machine code has: compressible but not trivially.
        body.append((x >> 16) & 0x3F if (x >> 8) & 3 else (len(body) & 0xFF))
    body += b"\xff" * 1152
    while len(body) < size - 4:
        body.append(len(body) & 0xFF)
    body += zlib.crc32(bytes(body)).to_bytes(4, "big")
    return bytes(body)


def write(rel, data):
    path = os.path.join(RES, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as fh:
        fh.write(data)
    return rel


def main():
    with open(TABLE, encoding="utf-8") as fh:
        table = json.load(fh)
    files = []
    for hw in MOTOR_CONTROLLERS:
        files.append(write("firmwares/%s/zelk_default.bin" % hw, image(hw)))
    # A variant without hardware limits, which the catalogue does not offer.
    files.append(write("firmwares/Z75_300/zelk_default_no_hw_limits.bin", image("Z75_300 no limits")))
    for hw in BMS:
        files.append(write("firmwares_bms/%s/zelk_default.bin" % hw, image(hw)))
    for d in sorted(set(table["esp32c3"].values())):
        files.append(write("firmwares_esp/ESP32-C3/%s/zelk_radio.bin" % d, image(d, 6144)))
    for d in sorted(set(table["customModule"].values())):
        files.append(write("firmwares_custom_module/%s/zelk_default.bin" % d, image(d)))
    for name in ["Z60_o_Z60_MK2", "Z75_300", "generic"]:
        files.append(write("bootloaders/%s.bin" % name, image("bootloader " + name, 2048)))
    files.append(write("bootloaders_bms/generic.bin", image("bootloader bms", 2048)))
    files.append(write("bootloaders_custom_module/stm32g431/stm32g431.bin", image("bootloader stm32g431", 2048)))

    lines = ["<RCC>", '    <qresource prefix="/res">', "        <file>firmwares_hw_table.json</file>"]
    lines += ["        <file>%s</file>" % f for f in sorted(files)]
    lines += ["    </qresource>", "</RCC>", ""]
    with open(os.path.join(RES, "firmwares.qrc"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines))


if __name__ == "__main__":
    main()
