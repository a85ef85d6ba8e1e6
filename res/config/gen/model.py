"""Building blocks for the parameter tables.

Every table row is one call of a constructor below. The constructors fill in the
editor defaults the tool expects, so a table only states what is particular to a
parameter: its name, the text shown to the user, its limits, unit, default, help
text and, for numbers, how the value travels to the controller.
"""

import copy

# Parameter type codes as they appear in the <type> tag.
T_NONE, T_DOUBLE, T_INT, T_STRING, T_ENUM, T_BOOL, T_BITFIELD = range(7)

# Transmit codes for numbers.
TX_U8, TX_S8, TX_U16, TX_S16, TX_U32, TX_S32 = 1, 2, 3, 4, 5, 6
TX_SCALED16, TX_SCALED32, TX_FLOAT32 = 7, 8, 9


class Param:
    """One parameter definition; attribute names match the XML field tags."""

    def __init__(self, name, type_, longName, description):
        self.name = name
        self.type = type_
        self.longName = longName
        self.description = description
        self.cDefine = ""
        self.transmittable = True
        self.serialized = True
        # numbers
        self.valDouble = 0.0
        self.minDouble = 0.0
        self.maxDouble = 99.0
        self.stepDouble = 1.0
        self.editorDecimalsDouble = 2
        self.valInt = 0
        self.minInt = 0
        self.maxInt = 99
        self.stepInt = 1
        self.editorScale = 1.0
        self.editAsPercentage = False
        self.showDisplay = False
        self.suffix = ""
        self.vTx = 0
        self.vTxDoubleScale = 1.0
        # text
        self.valString = ""
        self.maxLen = 0
        # enum and bitfield
        self.enumNames = []

    def clone(self, **changes):
        other = copy.deepcopy(self)
        for key, value in changes.items():
            if not hasattr(other, key):
                raise KeyError("unknown field %s" % key)
            setattr(other, key, value)
        return other


def D(name, longName, val, lo, hi, suffix="", help="", tx=TX_FLOAT32, scale=1.0,
      step=None, dec=2, escale=1.0, pct=False, display=False, serialized=True):
    """Real number."""
    p = Param(name, T_DOUBLE, longName, help)
    p.valDouble, p.minDouble, p.maxDouble = float(val), float(lo), float(hi)
    p.stepDouble = float(step) if step is not None else _default_step(lo, hi, escale)
    p.editorDecimalsDouble = dec
    p.editorScale = float(escale)
    p.editAsPercentage = pct
    p.showDisplay = display
    p.suffix = suffix
    p.vTx = tx
    p.vTxDoubleScale = float(scale)
    p.serialized = p.transmittable = serialized
    return p


def I(name, longName, val, lo, hi, suffix="", help="", tx=TX_S32, step=1,
      escale=1.0, pct=False, serialized=True):
    """Integer."""
    p = Param(name, T_INT, longName, help)
    p.valInt, p.minInt, p.maxInt, p.stepInt = int(val), int(lo), int(hi), int(step)
    p.editorScale = float(escale)
    p.editAsPercentage = pct
    p.suffix = suffix
    p.vTx = tx
    p.serialized = p.transmittable = serialized
    return p


def E(name, longName, val, names, help="", serialized=True):
    """Choice from a list; the value is the index of the chosen name."""
    p = Param(name, T_ENUM, longName, help)
    p.valInt = int(val)
    p.enumNames = list(names)
    p.serialized = p.transmittable = serialized
    return p


def B(name, longName, val, help="", serialized=True):
    """On/off switch."""
    p = Param(name, T_BOOL, longName, help)
    p.valInt = 1 if val else 0
    p.serialized = p.transmittable = serialized
    return p


def F(name, longName, val, bits, help="", serialized=True):
    """Up to eight flags in one byte; bits beyond the given names are unused."""
    p = Param(name, T_BITFIELD, longName, help)
    p.valInt = int(val)
    p.enumNames = list(bits) + ["Unused"] * (8 - len(bits))
    p.serialized = p.transmittable = serialized
    return p


def S(name, longName, val, help="", maxlen=0, serialized=True):
    """Text."""
    p = Param(name, T_STRING, longName, help)
    p.valString = val
    p.maxLen = maxlen
    p.serialized = p.transmittable = serialized
    return p


def T(name, longName, help):
    """Text-only entry: help pages, notices, firmware notes."""
    p = Param(name, T_NONE, longName, help)
    p.transmittable = False
    p.serialized = False
    return p


def _default_step(lo, hi, escale):
    span = abs(float(hi) - float(lo)) * float(escale)
    if span <= 1.0:
        return 0.01
    if span <= 10.0:
        return 0.1
    if span <= 1000.0:
        return 1.0
    return 10.0


def sep(caption):
    """Caption shown between parameters of one subgroup."""
    return "::sep::" + caption


class ConfigDef:
    """A whole definitions document: parameters, serialize order and pages."""

    def __init__(self, params, grouping, cdefine_prefix):
        self.params = list(params)
        names = [p.name for p in self.params]
        dup = sorted({n for n in names if names.count(n) > 1})
        if dup:
            raise ValueError("duplicate parameter names: %s" % ", ".join(dup))
        for p in self.params:
            if not p.cDefine:
                p.cDefine = cdefine_prefix + p.name.upper().replace(".", "_")
        self.ser_order = [p.name for p in self.params if p.serialized]
        # grouping: list of (group, [(subgroup, [entries])]); None = no Grouping element
        self.grouping = grouping

    def copy(self):
        return copy.deepcopy(self)

    def get(self, name):
        for p in self.params:
            if p.name == name:
                return p
        raise KeyError(name)

    def names(self):
        return [p.name for p in self.params]
