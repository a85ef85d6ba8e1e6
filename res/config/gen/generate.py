#!/usr/bin/env python3
"""Generates the built-in parameter definitions under res/config and res/config.qrc.

    python3 res/config/gen/generate.py          write the XML files and the qrc
    python3 res/config/gen/generate.py --check  validate the committed files

The tables beside this script are the source: mcconf.py and appconf.py hold the
newest layout, versions.py the differences of older firmware, info.py the help
texts and firmware notes. Edit those, run the script, commit the output.

--check reads the committed XML back with an independent parser and verifies
the document structure, the field tags each parameter type must carry, limits
and defaults, transmit types against value ranges, the serialize order, the
page groupings, the names the tool reads directly, the qrc listing, and that the
committed files equal what the tables generate. It exits non-zero on any fault.
"""

import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

sys.dont_write_bytecode = True  # keep the source tree free of caches
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import info  # noqa: E402
import versions  # noqa: E402
from model import (T_NONE, T_DOUBLE, T_INT, T_STRING, T_ENUM, T_BOOL,  # noqa: E402
                   T_BITFIELD)

CONFIG_DIR = os.path.dirname(HERE)             # res/config
RES_DIR = os.path.dirname(CONFIG_DIR)          # res
QRC_PATH = os.path.join(RES_DIR, "config.qrc")
QRC_PREFIX = "/res"                            # files are reached as ://res/config/...

COMMON_TAGS = ["longName", "type", "transmittable", "description", "cDefine"]
TAGS_BY_TYPE = {
    T_NONE: COMMON_TAGS,
    T_DOUBLE: COMMON_TAGS + ["editorDecimalsDouble", "editorScale", "editAsPercentage",
                             "maxDouble", "minDouble", "showDisplay", "stepDouble",
                             "valDouble", "vTxDoubleScale", "suffix", "vTx"],
    T_INT: COMMON_TAGS + ["editorScale", "editAsPercentage", "maxInt", "minInt",
                          "showDisplay", "stepInt", "valInt", "suffix", "vTx"],
    T_STRING: COMMON_TAGS + ["valString", "maxLen"],
    T_ENUM: COMMON_TAGS + ["valInt", "enumNames"],
    T_BOOL: COMMON_TAGS + ["valInt"],
    T_BITFIELD: COMMON_TAGS + ["valInt", "enumNames"],
}
OPTIONAL_TAGS = {T_STRING: {"maxLen"}}

INDENT = "    "


# ---------------------------------------------------------------- writing

def fmt_real(v):
    text = "%.12g" % v
    return text


def fmt_flag(v):
    return "1" if v else "0"


def param_fields(p):
    """(tag, text) pairs of one parameter in the tag order of its type."""
    out = []
    for tag in TAGS_BY_TYPE[p.type]:
        if tag == "enumNames":
            out.extend(("enumNames", n) for n in p.enumNames)
            continue
        if tag == "maxLen" and p.maxLen == 0:
            continue
        value = getattr(p, tag)
        if tag == "type":
            text = str(p.type)
        elif tag in ("transmittable", "editAsPercentage", "showDisplay"):
            text = fmt_flag(value)
        elif isinstance(value, bool):
            text = fmt_flag(value)
        elif isinstance(value, float):
            text = fmt_real(value)
        else:
            text = str(value)
        out.append((tag, text))
    return out


def definitions_xml(cfg):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<ConfigParams>", INDENT + "<Params>"]
    for p in cfg.params:
        lines.append(INDENT * 2 + "<%s>" % p.name)
        for tag, text in param_fields(p):
            lines.append(INDENT * 3 + "<%s>%s</%s>" % (tag, escape(text), tag))
        lines.append(INDENT * 2 + "</%s>" % p.name)
    lines.append(INDENT + "</Params>")
    if cfg.ser_order:
        lines.append(INDENT + "<SerOrder>")
        lines.extend(INDENT * 2 + "<ser>%s</ser>" % escape(n) for n in cfg.ser_order)
        lines.append(INDENT + "</SerOrder>")
    else:
        lines.append(INDENT + "<SerOrder/>")
    if cfg.grouping is not None:
        lines.append(INDENT + "<Grouping>")
        for group, subs in cfg.grouping:
            lines.append(INDENT * 2 + "<group>")
            lines.append(INDENT * 3 + "<groupName>%s</groupName>" % escape(group))
            for sub, entries in subs:
                lines.append(INDENT * 3 + "<subgroup>")
                lines.append(INDENT * 4 + "<subgroupName>%s</subgroupName>" % escape(sub))
                lines.append(INDENT * 4 + "<subgroupParams>")
                lines.extend(INDENT * 5 + "<param>%s</param>" % escape(e) for e in entries)
                lines.append(INDENT * 4 + "</subgroupParams>")
                lines.append(INDENT * 3 + "</subgroup>")
            lines.append(INDENT * 2 + "</group>")
        lines.append(INDENT + "</Grouping>")
    lines.append("</ConfigParams>")
    return "\n".join(lines) + "\n"


def generated_files():
    """{path relative to res/: text} for every generated file except the qrc."""
    files = {}
    for d, (serves, mc, app) in versions.build_all().items():
        files["config/%s/parameters_mcconf.xml" % d] = definitions_xml(mc)
        files["config/%s/parameters_appconf.xml" % d] = definitions_xml(app)
        files["config/%s/info.xml" % d] = definitions_xml(info.build_info(serves))
    files["config/fw.xml"] = definitions_xml(info.build_fw())
    return files


def qrc_text(paths):
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', '    <qresource prefix="%s">' % QRC_PREFIX]
    lines.extend("        <file>%s</file>" % p for p in sorted(paths))
    lines.extend(["    </qresource>", "</RCC>"])
    return "\n".join(lines) + "\n"


def write_all():
    files = generated_files()
    for rel, text in files.items():
        path = os.path.join(RES_DIR, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    with open(QRC_PATH, "w", encoding="utf-8", newline="\n") as f:
        f.write(qrc_text(files.keys()))
    # remove version directories that the tables no longer describe
    wanted = {rel.split("/")[1] for rel in files if rel.count("/") == 2}
    for entry in os.listdir(CONFIG_DIR):
        full = os.path.join(CONFIG_DIR, entry)
        if os.path.isdir(full) and entry != "gen" and entry not in wanted:
            for name in os.listdir(full):
                os.remove(os.path.join(full, name))
            os.rmdir(full)
    print("wrote %d files and %s" % (len(files), os.path.relpath(QRC_PATH, os.getcwd())))


# ---------------------------------------------------------------- checking

# Every name the tool reads or writes directly, by document.
REQUIRED_MC = [
    "l_current_max", "l_current_min", "l_in_current_max", "l_in_current_min",
    "l_abs_current_max", "l_slow_abs_current", "l_current_max_scale", "l_current_min_scale",
    "l_min_erpm", "l_max_erpm", "l_min_duty", "l_max_duty", "l_duty_start",
    "l_battery_cut_start", "l_battery_cut_end", "l_watt_max", "l_watt_min",
    "l_temp_fet_start", "l_temp_fet_end", "l_temp_motor_start", "l_temp_motor_end",
    "l_temp_accel_dec", "m_fault_stop_time_ms", "m_invert_direction",
    "m_motor_temp_sens_type", "m_ntc_motor_beta", "pwm_mode",
    "foc_motor_r", "foc_motor_l", "foc_motor_ld_lq_diff", "foc_motor_flux_linkage",
    "foc_current_kp", "foc_current_ki", "foc_observer_gain", "foc_openloop_rpm",
    "foc_sensor_mode", "foc_temp_comp", "foc_f_zv", "foc_overmod_factor",
    "foc_encoder_offset", "foc_encoder_ratio", "foc_encoder_inverted",
    "sl_bemf_coupling_k", "sl_cycle_int_limit",
    "si_battery_type", "si_battery_cells", "si_battery_ah", "si_motor_poles", "si_gear_ratio",
    "si_wheel_diameter", "bms.limit_mode", "bms.t_limit_start", "bms.t_limit_end",
    "bms.soc_limit_start", "bms.soc_limit_end",
    "foc_offsets_current__0", "foc_offsets_current__1", "foc_offsets_current__2",
    "foc_offsets_voltage__0", "foc_offsets_voltage__1", "foc_offsets_voltage__2",
] + ["hall_table__%d" % i for i in range(7)] + ["foc_hall_table__%d" % i for i in range(7)]
REQUIRED_MC_NEWEST = REQUIRED_MC + [
    "foc_offsets_cal_mode", "foc_offsets_voltage_undriven__0",
    "foc_offsets_voltage_undriven__1", "foc_offsets_voltage_undriven__2"]
REQUIRED_APP = [
    "controller_id", "app_to_use", "pairing_done",
    "app_ppm_conf.ctrl_type", "app_ppm_conf.median_filter", "app_ppm_conf.safe_start",
    "app_ppm_conf.ramp_time_pos", "app_ppm_conf.ramp_time_neg", "app_ppm_conf.pid_max_erpm",
    "app_ppm_conf.max_erpm_for_dir", "app_ppm_conf.smart_rev_max_duty",
    "app_ppm_conf.smart_rev_ramp_time", "app_ppm_conf.tc", "app_ppm_conf.tc_max_diff",
    "app_ppm_conf.multi_esc", "app_ppm_conf.pulse_start", "app_ppm_conf.pulse_end",
    "app_ppm_conf.pulse_center",
    "app_adc_conf.ctrl_type", "app_adc_conf.use_filter", "app_adc_conf.safe_start",
    "app_adc_conf.cc_button_inverted", "app_adc_conf.rev_button_inverted",
    "app_adc_conf.ramp_time_pos", "app_adc_conf.ramp_time_neg", "app_adc_conf.tc",
    "app_adc_conf.tc_max_diff", "app_adc_conf.multi_esc", "app_adc_conf.voltage_inverted",
    "app_adc_conf.voltage2_inverted",
    "app_chuk_conf.ctrl_type", "app_chuk_conf.ramp_time_pos", "app_chuk_conf.ramp_time_neg",
    "app_chuk_conf.stick_erpm_per_s_in_cc", "app_chuk_conf.hyst", "app_chuk_conf.use_smart_rev",
    "app_chuk_conf.smart_rev_max_duty", "app_chuk_conf.smart_rev_ramp_time",
    "app_chuk_conf.tc", "app_chuk_conf.tc_max_diff", "app_chuk_conf.multi_esc",
    "imu_conf.type", "imu_conf.mode", "imu_conf.accel_confidence_decay", "imu_conf.mahony_kp",
    "imu_conf.accel_lowpass_filter_z", "imu_conf.gyro_lowpass_filter", "imu_conf.rot_roll",
    "imu_conf.rot_pitch", "imu_conf.rot_yaw",
] + ["imu_conf.accel_offsets__%d" % i for i in range(3)] + \
    ["imu_conf.gyro_offsets__%d" % i for i in range(3)]
REQUIRED_INFO = [
    "fw_version", "help_foc_detect", "help_bldc_detect", "help_foc_hall_detect",
    "help_foc_encoder_detect", "help_nrf_pair", "help_rt_logging", "app_ppm_mapping_help",
    "wizard_startup_intro", "wizard_startup_usage", "wizard_startup_warranty",
    "wizard_startup_conclusion", "gpl_text", "ios_license_text"]
REQUIRED_FW = ["fw_3.63", "fw_4.00"]

# Pages of the newest definitions: (group, [(subgroup, number of parameters)]).
NEWEST_MC_PAGES = [
    ("General", [("General", 2), ("Sensors", 8), ("Current", 12), ("Voltage", 5), ("RPM", 3),
                 ("Wattage", 2), ("Temperature", 10), ("BMS", 11), ("Advanced", 8)]),
    ("BLDC", [("General", 3), ("Sensorless", 4), ("Sensors", 9), ("Advanced", 10)]),
    ("DC", [("General", 5)]),
    ("FOC", [("General", 12), ("Sensorless", 14), ("Hall Sensors", 12), ("Encoder", 4),
             ("HFI", 13), ("VSS", 4), ("Filters", 3), ("Offsets", 10),
             ("Field Weakening", 4), ("Advanced", 19)]),
    ("PID Controllers", [("General", 18)]),
    ("Additional Info", [("Setup", 7), ("General", 4), ("Quality", 3)]),
]
NEWEST_APP_PAGES = [
    ("General", [("General", 19)]),
    ("PPM", [("General", 12), ("Mapping", 4), ("Throttle Curve", 3)]),
    ("ADC", [("General", 10), ("Mapping", 10), ("Throttle Curve", 3)]),
    ("UART", [("General", 1)]),
    ("ZELK Remote", [("General", 11), ("Throttle Curve", 3)]),
    ("NRF", [("General", 10)]),
    ("IMU", [("General", 22)]),
    ("PAS", [("General", 11)]),
]

TX_RANGES = {1: (0, 255), 2: (-128, 127), 3: (0, 65535), 4: (-32768, 32767),
             5: (0, 4294967295), 6: (-2147483648, 2147483647)}
TX_BYTES = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 2, 8: 4, 9: 4}


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


class Doc:
    """A definitions document as the tool's reader would see it."""

    def __init__(self, path, errors):
        self.path = path
        self.errors = errors
        self.params = {}
        self.order = []
        self.ser = []
        self.grouping = None
        try:
            root = ET.parse(path).getroot()
        except (ET.ParseError, OSError) as e:
            self.err("cannot parse: %s" % e)
            return
        if root.tag != "ConfigParams":
            self.err("root element is %s, not ConfigParams" % root.tag)
        for child in root:
            if child.tag == "Params":
                self._read_params(child)
            elif child.tag == "SerOrder":
                for s in child:
                    if s.tag != "ser":
                        self.err("unexpected <%s> in SerOrder" % s.tag)
                    self.ser.append((s.text or "").strip())
            elif child.tag == "Grouping":
                self._read_grouping(child)
            else:
                self.err("unexpected element <%s> under the root" % child.tag)

    def err(self, text):
        self.errors.append("%s: %s" % (os.path.relpath(self.path, RES_DIR), text))

    def _read_params(self, node):
        for pel in node:
            name = pel.tag
            if name in self.params:
                self.err("%s defined twice" % name)
                continue
            fields = {}
            enum_names = []
            for f in pel:
                if f.tag == "enumNames":
                    enum_names.append(f.text or "")
                    continue
                if f.tag in fields:
                    self.err("%s: tag %s repeated" % (name, f.tag))
                fields[f.tag] = f.text or ""
            self.params[name] = (fields, enum_names)
            self.order.append(name)

    def _read_grouping(self, node):
        self.grouping = []
        for g in node:
            if g.tag != "group":
                self.err("unexpected <%s> in Grouping" % g.tag)
                continue
            kids = list(g)
            if not kids or kids[0].tag != "groupName":
                self.err("group without leading groupName")
                continue
            subs = []
            for s in kids[1:]:
                if s.tag != "subgroup":
                    self.err("unexpected <%s> in group" % s.tag)
                    continue
                sk = list(s)
                if len(sk) != 2 or sk[0].tag != "subgroupName" or sk[1].tag != "subgroupParams":
                    self.err("subgroup must hold subgroupName then subgroupParams")
                    continue
                entries = []
                for p in sk[1]:
                    if p.tag != "param":
                        self.err("unexpected <%s> in subgroupParams" % p.tag)
                    entries.append((p.text or "").strip())
                subs.append(((sk[0].text or "").strip(), entries))
            self.grouping.append(((kids[0].text or "").strip(), subs))

    # helpers on the parsed data
    def ptype(self, name):
        return int(self.params[name][0].get("type", "0"))

    def signature(self):
        text = ""
        for n in self.ser:
            text += n
            if n in self.params:
                fields, enum_names = self.params[n]
                text += fields.get("type", "0") + fields.get("vTx", "0") + "".join(enum_names)
        return crc32c(text.encode("utf-8")) if text else 0

    def blob_size(self):
        # broken documents are reported elsewhere; count what can be counted
        size = 4
        for n in self.ser:
            fields, _ = self.params.get(n, ({}, []))
            try:
                t = int(fields.get("type", "0"))
                tx = int(fields.get("vTx", "0"))
            except ValueError:
                continue
            if t in (T_DOUBLE, T_INT):
                size += TX_BYTES.get(tx, 0)
            elif t == T_STRING:
                size += len(fields.get("valString", "").encode("utf-8")) + 1
            else:
                size += 1
        return size


def _num(doc, name, fields, tag, kind):
    text = fields.get(tag)
    try:
        return kind(text)
    except (TypeError, ValueError):
        doc.err("%s: <%s> is not a valid number: %r" % (name, tag, text))
        return kind(0)


def check_params(doc):
    for name in doc.order:
        fields, enum_names = doc.params[name]
        if not name.replace(".", "_").replace("_", "a").isalnum() or not name[0].isalpha():
            doc.err("%s: not a lower snake name" % name)
        if "type" not in fields:
            doc.err("%s: no type" % name)
            continue
        t = _num(doc, name, fields, "type", int)
        if t not in TAGS_BY_TYPE:
            doc.err("%s: type %d out of range" % (name, t))
            continue
        have = set(fields) | ({"enumNames"} if enum_names else set())
        need = set(TAGS_BY_TYPE[t]) - OPTIONAL_TAGS.get(t, set())
        allowed = set(TAGS_BY_TYPE[t])
        if need - have:
            doc.err("%s: missing tags %s" % (name, sorted(need - have)))
        if have - allowed:
            doc.err("%s: tags not used by type %d: %s" % (name, t, sorted(have - allowed)))
        if not fields.get("longName", "").strip() or not fields.get("description", "").strip():
            doc.err("%s: empty longName or description" % name)
        for flag in ("transmittable", "editAsPercentage", "showDisplay"):
            if flag in fields and fields[flag] not in ("0", "1"):
                doc.err("%s: flag %s is %r" % (name, flag, fields[flag]))
        if t == T_DOUBLE:
            lo, hi = _num(doc, name, fields, "minDouble", float), _num(doc, name, fields, "maxDouble", float)
            val = _num(doc, name, fields, "valDouble", float)
            step = _num(doc, name, fields, "stepDouble", float)
            tx = _num(doc, name, fields, "vTx", int)
            scale = _num(doc, name, fields, "vTxDoubleScale", float)
            _num(doc, name, fields, "editorDecimalsDouble", int)
            _num(doc, name, fields, "editorScale", float)
            if not lo <= val <= hi:
                doc.err("%s: default %g outside %g..%g" % (name, val, lo, hi))
            if step <= 0:
                doc.err("%s: step must be positive" % name)
            if tx not in (7, 8, 9):
                doc.err("%s: double with transmit type %d" % (name, tx))
            if tx == 7 and max(abs(lo), abs(hi)) * scale > 32767:
                doc.err("%s: limits do not fit a scaled 16-bit field" % name)
            if tx == 8 and max(abs(lo), abs(hi)) * scale > 2147483647:
                doc.err("%s: limits do not fit a scaled 32-bit field" % name)
            if fields.get("editAsPercentage") == "1" and max(abs(lo), abs(hi)) == 0:
                doc.err("%s: percentage editing needs a non-zero limit" % name)
        elif t == T_INT:
            lo, hi = _num(doc, name, fields, "minInt", int), _num(doc, name, fields, "maxInt", int)
            val = _num(doc, name, fields, "valInt", int)
            tx = _num(doc, name, fields, "vTx", int)
            if not lo <= val <= hi:
                doc.err("%s: default %d outside %d..%d" % (name, val, lo, hi))
            if tx not in TX_RANGES:
                doc.err("%s: integer with transmit type %d" % (name, tx))
            else:
                tlo, thi = TX_RANGES[tx]
                if lo < tlo or hi > thi:
                    doc.err("%s: limits %d..%d do not fit transmit type %d" % (name, lo, hi, tx))
                if hi > 2147483647:
                    doc.err("%s: limit exceeds a 32-bit value" % name)
        elif t in (T_ENUM, T_BITFIELD):
            val = _num(doc, name, fields, "valInt", int)
            if not enum_names:
                doc.err("%s: no enumNames" % name)
            if t == T_ENUM and not 0 <= val < len(enum_names):
                doc.err("%s: default %d is not an index of its %d names" % (name, val, len(enum_names)))
            if t == T_BITFIELD:
                if len(enum_names) > 8:
                    doc.err("%s: more than 8 bits" % name)
                if not 0 <= val < (1 << len(enum_names)):
                    doc.err("%s: default %d has bits beyond the names" % (name, val))
        elif t == T_BOOL:
            if fields.get("valInt") not in ("0", "1"):
                doc.err("%s: bool default %r" % (name, fields.get("valInt")))
        elif t == T_STRING:
            ml = int(fields.get("maxLen", "0") or 0)
            if ml and len(fields.get("valString", "")) > ml:
                doc.err("%s: default longer than maxLen" % name)


def check_ser_and_groups(doc):
    seen = set()
    for n in doc.ser:
        if n in seen:
            doc.err("%s serialized twice" % n)
        seen.add(n)
        if n not in doc.params:
            doc.err("serialize order names unknown %s" % n)
            continue
        fields, _ = doc.params[n]
        if doc.ptype(n) == T_NONE:
            doc.err("%s: text-only entry in the serialize order" % n)
        if fields.get("transmittable") != "1":
            doc.err("%s: serialized but not transmittable" % n)
    for n in doc.order:
        if doc.params[n][0].get("transmittable") == "1" and n not in seen:
            doc.err("%s: transmittable but not serialized" % n)
    if doc.grouping is None:
        return
    for group, subs in doc.grouping:
        if not subs:
            doc.err("group %s has no subgroups" % group)
        for sub, entries in subs:
            if not [e for e in entries if not e.startswith("::sep::")]:
                doc.err("subgroup %s/%s has no parameters" % (group, sub))
            for e in entries:
                if not e.startswith("::sep::") and e not in doc.params:
                    doc.err("subgroup %s/%s names unknown %s" % (group, sub, e))
                if e.startswith("::sep::") and not e[7:].strip():
                    doc.err("separator without caption in %s/%s" % (group, sub))


def check_pages(doc, expected):
    got = [(g, [(s, len([e for e in entries if not e.startswith("::sep::")]))
                for s, entries in subs]) for g, subs in (doc.grouping or [])]
    if got != expected:
        doc.err("pages differ from the newest layout:\n  got      %s\n  expected %s" % (got, expected))


def check_required(doc, names):
    missing = [n for n in names if n not in doc.params]
    if missing:
        doc.err("missing parameters the tool uses: %s" % ", ".join(missing))


def check():
    errors = []
    notes = []
    files = generated_files()

    # committed output equals the tables
    for rel, text in files.items():
        path = os.path.join(RES_DIR, rel)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    errors.append("%s is stale; run generate.py" % rel)
        except OSError:
            errors.append("%s is missing; run generate.py" % rel)
    try:
        with open(QRC_PATH, encoding="utf-8") as f:
            if f.read() != qrc_text(files.keys()):
                errors.append("config.qrc is stale; run generate.py")
    except OSError:
        errors.append("config.qrc is missing")

    # the qrc lists exactly the files on disk under res/config (gen/ excluded)
    try:
        qroot = ET.parse(QRC_PATH).getroot()
        listed = [f.text for q in qroot for f in q]
        prefixes = [q.get("prefix") for q in qroot]
        if prefixes != [QRC_PREFIX]:
            errors.append("config.qrc: expected one qresource with prefix %s" % QRC_PREFIX)
        on_disk = []
        for dirpath, dirnames, filenames in os.walk(CONFIG_DIR):
            dirnames[:] = [d for d in dirnames if d != "gen"]
            on_disk += [os.path.relpath(os.path.join(dirpath, f), RES_DIR) for f in filenames]
        if sorted(listed) != sorted(on_disk):
            errors.append("config.qrc does not list exactly the files under config/: "
                          "extra %s, unlisted %s" % (sorted(set(listed) - set(on_disk)),
                                                     sorted(set(on_disk) - set(listed))))
    except (ET.ParseError, OSError) as e:
        errors.append("config.qrc: %s" % e)

    # directory names and what they serve
    signatures = {}
    newest = None
    served_all = []
    for d in sorted(e for e in os.listdir(CONFIG_DIR)
                    if os.path.isdir(os.path.join(CONFIG_DIR, e)) and e != "gen"):
        parts = d.split("_o_")
        pairs = []
        for part in parts:
            fields = part.split(".")
            if len(fields) != 2 or not all(x.isdigit() for x in fields) or len(fields[1]) != 2:
                errors.append("config/%s: '%s' is not a version of the form 6.05" % (d, part))
            else:
                pairs.append((int(fields[0]), int(fields[1])))
        served_all += pairs
        if pairs and (newest is None or max(pairs) > newest[0]):
            newest = (max(pairs), d)
        docs = {}
        for fname in ("parameters_mcconf.xml", "parameters_appconf.xml", "info.xml"):
            docs[fname] = Doc(os.path.join(CONFIG_DIR, d, fname), errors)
        mc, app, inf = docs["parameters_mcconf.xml"], docs["parameters_appconf.xml"], docs["info.xml"]
        for doc in docs.values():
            check_params(doc)
            check_ser_and_groups(doc)
        check_required(mc, REQUIRED_MC)
        check_required(app, REQUIRED_APP)
        check_required(inf, REQUIRED_INFO)
        if "can_status_msgs_r1" not in app.params and "send_can_status" not in app.params:
            app.err("neither can_status_msgs_r1 nor send_can_status")
        if "fw_version" in inf.params:
            if inf.ptype("fw_version") != T_ENUM:
                inf.err("fw_version is not an enum")
            if inf.params["fw_version"][1] != parts:
                inf.err("fw_version names %s, directory serves %s" % (inf.params["fw_version"][1], parts))
        if inf.ser:
            inf.err("information set must not be serialized")
        for doc, key in ((mc, "mc"), (app, "app")):
            sig = doc.signature()
            if sig in signatures.values():
                other = [k for k, v in signatures.items() if v == sig]
                doc.err("layout signature 0x%08X equals that of %s" % (sig, other))
            signatures[(d, key)] = sig
        notes.append("%-12s mc %3d params, %3d serialized, %4d bytes, sig 0x%08X | "
                     "app %3d params, %3d serialized, %4d bytes, sig 0x%08X"
                     % (d, len(mc.order), len(mc.ser), mc.blob_size(), signatures[(d, "mc")],
                        len(app.order), len(app.ser), app.blob_size(), signatures[(d, "app")]))

    if len(served_all) != len(set(served_all)):
        errors.append("a firmware version is served by two directories")
    if newest is None:
        errors.append("no version directories")
    else:
        d = newest[1]
        mc = Doc(os.path.join(CONFIG_DIR, d, "parameters_mcconf.xml"), [])
        app = Doc(os.path.join(CONFIG_DIR, d, "parameters_appconf.xml"), [])
        check_required(mc, REQUIRED_MC_NEWEST)
        check_pages(mc, NEWEST_MC_PAGES)
        check_pages(app, NEWEST_APP_PAGES)
        errors += mc.errors + app.errors
        if (len(mc.order), len(mc.ser)) != (209, 200):
            errors.append("newest motor configuration: %d params, %d serialized (want 209, 200)"
                          % (len(mc.order), len(mc.ser)))
        if (len(app.order), len(app.ser)) != (119, 119):
            errors.append("newest application configuration: %d params, %d serialized "
                          "(want 119, 119)" % (len(app.order), len(app.ser)))
        modes = mc.params.get("foc_sensor_mode", ({}, []))[1]
        if len(modes) < 5:
            errors.append("newest foc_sensor_mode offers fewer than 5 modes")
    if not any(d.count("_o_") for d in os.listdir(CONFIG_DIR)):
        errors.append("no directory serves more than one version")

    fw = Doc(os.path.join(CONFIG_DIR, "fw.xml"), errors)
    check_params(fw)
    check_required(fw, REQUIRED_FW)
    for n in fw.order:
        if not n.startswith("fw_") or fw.ptype(n) != T_NONE:
            fw.err("%s: firmware notes are text-only entries named fw_<version>" % n)

    if crc32c(b"123456789") != 0xE3069283:
        errors.append("CRC-32C implementation is wrong")

    for n in notes:
        print(n)
    if errors:
        print("\n%d problem(s):" % len(errors))
        for e in errors:
            print("  " + e)
        return 1
    print("OK: all definitions valid")
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        sys.exit(check())
    if len(sys.argv) > 1:
        print(__doc__)
        sys.exit(2)
    write_all()
