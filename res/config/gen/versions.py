"""Firmware versions served by the built-in definitions.

6.06 is the newest layout (mcconf.py, appconf.py). Every older directory is
derived from the next newer one by the listed differences, so each change to
the firmware's configuration structures is written down once, where it
happened. Removing, adding or reordering a serialized parameter, or changing
its type, transmit type or enum names, changes the layout signature; that is
what lets the tool recognise a controller whose firmware does not match.

Directory names list the versions they serve, joined by "_o_".
"""

from model import D, I, E, B, F, S, TX_U8, TX_U16, TX_SCALED32
import appconf
import mcconf


def remove(*names):
    return ("remove", names)


def remove_prefix(prefix):
    return ("remove_prefix", prefix)


def change(name, **fields):
    return ("change", name, fields)


def add(param, after, page=None):
    """Insert after an existing parameter; page=(group, subgroup) puts it there too."""
    return ("add", param, after, page)


def move_ser(name, before):
    """Send a parameter at another place in the blob (param order unchanged)."""
    return ("move_ser", name, before)


VERSIONS = [
    {
        "dir": "6.06",
        "serves": ["6.06"],
    },
    {
        "dir": "6.05",
        "serves": ["6.05"],
        "from": "6.06",
        "mc": [
            # Field weakening kept no torque current yet; the observer had fixed flux.
            remove("foc_fw_q_current_factor", "foc_observer_lambda_comp"),
            # Hall-assisted HFI came with 6.06.
            change("foc_sensor_mode", enumNames=mcconf.SENSOR_MODES_FOC[:5]),
        ],
        "app": [
            remove("app_pas_conf.update_rate_hz", "imu_conf.gyro_offset_comp_rate"),
        ],
    },
    {
        # 6.01 and 6.02 only fixed bugs, their structures are those of 6.00.
        "dir": "6.02_o_6.00",
        "serves": ["6.02", "6.00"],
        "from": "6.05",
        "mc": [
            remove("foc_hfi_amb_mode", "foc_hfi_amb_current", "foc_speed_source",
                   "bms.fwd_can_mode"),
            # No speed tracker or PLL settings yet: the VSS page disappears.
            remove("foc_speed_tracker_kp", "foc_speed_tracker_ki", "foc_pll_kp", "foc_pll_ki"),
        ],
        "app": [
            remove("ble_name", "ble_conn_interval"),
            change("can_baud_rate", enumNames=["125 kbit/s", "250 kbit/s", "500 kbit/s",
                                               "1 Mbit/s"]),
        ],
    },
    {
        "dir": "5.03",
        "serves": ["5.03"],
        "from": "6.02_o_6.00",
        "mc": [
            # Only four sensor modes: no HFI start, so the setup wizard keeps sensorless.
            change("foc_sensor_mode", enumNames=mcconf.SENSOR_MODES_FOC[:4]),
            change("m_sensor_port_mode", enumNames=["Hall Sensors", "ABI Encoder",
                                                    "SPI Absolute Encoder"]),
            remove("m_encoder_sin_offset", "m_encoder_sin_amp", "m_encoder_cos_offset",
                   "m_encoder_cos_amp"),
            remove("bms.vmin_limit_start", "bms.vmin_limit_end", "bms.vmax_limit_start",
                   "bms.vmax_limit_end", "foc_hfi_reset_erpm"),
            # Current limits still travelled as fixed-point numbers.
            change("l_current_max", vTx=TX_SCALED32, vTxDoubleScale=1000),
            change("l_current_min", vTx=TX_SCALED32, vTxDoubleScale=1000),
            change("l_in_current_max", vTx=TX_SCALED32, vTxDoubleScale=1000),
            change("l_in_current_min", vTx=TX_SCALED32, vTxDoubleScale=1000),
            change("l_abs_current_max", vTx=TX_SCALED32, vTxDoubleScale=1000),
        ],
        "app": [
            # One status message selector instead of two rate groups with message bits.
            remove("can_status_msgs_r2", "can_status_rate_2"),
            add(E("send_can_status", "Send CAN Status", 1,
                  ["Disabled", "Status 1", "Status 1 and 2", "Status 1, 2 and 3",
                   "Status 1 to 4", "Status 1 to 5"],
                  "Which status messages are sent on the CAN bus at the status rate. Other "
                  "devices on the bus, such as displays, read them."),
                after="can_status_msgs_r1", page=("General", "General")),
            remove("can_status_msgs_r1"),
            change("can_status_rate_1", longName="CAN Status Rate"),
            # Pedal assist arrived with 6.00.
            remove_prefix("app_pas_conf."),
            change("app_to_use", enumNames=appconf.APPS[:9]),
        ],
    },
    {
        "dir": "5.02",
        "serves": ["5.02"],
        "from": "5.03",
        "mc": [
            # Offsets were always measured by the controller and not configurable.
            remove("foc_offsets_cal_mode", "foc_offsets_voltage_undriven__0",
                   "foc_offsets_voltage_undriven__1", "foc_offsets_voltage_undriven__2"),
            remove("foc_fw_current_max", "foc_fw_duty_start", "foc_fw_ramp_time"),
            # Power limits were sent before the speed limits.
            move_ser("l_watt_max", before="l_min_erpm"),
            move_ser("l_watt_min", before="l_min_erpm"),
            # The pole count still fitted one byte.
            change("si_motor_poles", vTx=TX_U8, maxInt=254),
        ],
        "app": [
            remove("kill_sw_mode", "imu_conf.use_magnetometer", "imu_conf.descent_beta"),
            change("imu_conf.mode", enumNames=["Complementary (Fast Start)"]),
        ],
    },
]


def _drop_from_grouping(grouping, names):
    names = set(names)
    new = []
    for group, subs in grouping:
        new_subs = []
        for sub, entries in subs:
            kept = [e for e in entries if e not in names]
            # a caption with nothing left under it goes too
            cleaned = []
            for i, e in enumerate(kept):
                if e.startswith("::sep::"):
                    nxt = kept[i + 1] if i + 1 < len(kept) else None
                    if nxt is None or nxt.startswith("::sep::"):
                        continue
                cleaned.append(e)
            if any(not e.startswith("::sep::") for e in cleaned):
                new_subs.append((sub, cleaned))
        if new_subs:
            new.append((group, new_subs))
    return new


def apply(cfg, ops, cdefine_prefix):
    for op in ops:
        kind = op[0]
        if kind == "remove_prefix":
            op = ("remove", [n for n in cfg.names() if n.startswith(op[1])])
            kind = "remove"
        if kind == "remove":
            names = op[1]
            for n in names:
                cfg.get(n)  # raises when a difference names an unknown parameter
            cfg.params = [p for p in cfg.params if p.name not in names]
            cfg.ser_order = [n for n in cfg.ser_order if n not in names]
            cfg.grouping = _drop_from_grouping(cfg.grouping, names)
        elif kind == "change":
            _, name, fields = op
            p = cfg.get(name)
            for key, value in fields.items():
                if not hasattr(p, key):
                    raise KeyError("%s: unknown field %s" % (name, key))
                setattr(p, key, value)
        elif kind == "add":
            _, param, after, page = op
            param = param.clone()
            if not param.cDefine:
                param.cDefine = cdefine_prefix + param.name.upper().replace(".", "_")
            idx = cfg.names().index(after)
            cfg.params.insert(idx + 1, param)
            if param.serialized:
                cfg.ser_order.insert(cfg.ser_order.index(after) + 1, param.name)
            if page:
                for group, subs in cfg.grouping:
                    for sub, entries in subs:
                        if (group, sub) == page:
                            pos = entries.index(after) + 1 if after in entries else len(entries)
                            entries.insert(pos, param.name)
        elif kind == "move_ser":
            _, name, before = op
            cfg.ser_order.remove(name)
            cfg.ser_order.insert(cfg.ser_order.index(before), name)
        else:
            raise ValueError(kind)
    return cfg


def build_all():
    """Returns {dir: (serves, mc ConfigDef, app ConfigDef)} in newest-first order."""
    out = {}
    for v in VERSIONS:
        if "from" not in v:
            mc, app = mcconf.build(), appconf.build()
        else:
            _, base_mc, base_app = out[v["from"]]
            mc = apply(base_mc.copy(), v.get("mc", []), "MCCONF_")
            app = apply(base_app.copy(), v.get("app", []), "APPCONF_")
        out[v["dir"]] = (v["serves"], mc, app)
    return out
