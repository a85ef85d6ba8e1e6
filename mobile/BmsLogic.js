.pragma library

// Geometry and texts of the battery page.

var kCellMinV = 3.0
var kCellMaxV = 4.2
var kCellSteps = 6
var kMinBarPx = 1.2
var kTempMin = -10
var kTempMax = 60
// Sensors report this (or less) when they are absent.
var kTempAbsent = -280.0
var kTempNamesV1 = ["IC", "Cell Min", "Cell Max", "Mosfet", "Ambient"]

function num(x) {
    var n = Number(x)
    return isFinite(n) ? n : NaN
}

// A plain copy of a BMS_VALUES record (or of an object with its fields), lists as arrays.
function normalize(val) {
    function list(x) {
        var out = []
        if (x === undefined || x === null)
            return out
        for (var i = 0; i < x.length; i++)
            out.push(x[i])
        return out
    }
    var names = ["v_tot", "v_charge", "i_in", "i_in_ic", "ah_cnt", "wh_cnt", "temp_ic", "humidity", "pressure",
                 "temp_hum_sensor", "temp_cells_highest", "soc", "soh", "ah_cnt_chg_total", "wh_cnt_chg_total",
                 "ah_cnt_dis_total", "wh_cnt_dis_total"]
    var v = {}
    for (var i = 0; i < names.length; i++)
        v[names[i]] = num(val[names[i]])
    v.v_cells = list(val.v_cells).map(num)
    v.temps = list(val.temps).map(num)
    v.is_balancing = list(val.is_balancing).map(function (b) { return b === true || b === 1 })
    v.data_version = Number(val.data_version) || 0
    v.can_id = Number(val.can_id) || 0
    v.status = val.status === undefined || val.status === null ? "" : String(val.status)
    return v
}

// Bar length of a cell over the 3.0 to 4.2 V scale; a cell below the scale (or unreadable) keeps a sliver.
function cellBarWidth(volts, scaleWidth) {
    var v = num(volts)
    if (isNaN(v))
        return kMinBarPx
    var w = (v - kCellMinV) / (kCellMaxV - kCellMinV) * scaleWidth
    return Math.max(kMinBarPx, Math.min(scaleWidth, w))
}

function tempBarWidth(temp, scaleWidth) {
    var t = num(temp)
    if (isNaN(t) || t <= kTempAbsent)
        return 0
    var w = (t - kTempMin) / (kTempMax - kTempMin) * scaleWidth
    return Math.max(0, Math.min(scaleWidth, w))
}

function tempLabel(index, dataVersion) {
    if (dataVersion === 1) {
        if (index < kTempNamesV1.length)
            return kTempNamesV1[index]
        return "T" + (index - kTempNamesV1.length + 1)
    }
    return "T" + (index + 1)
}

// Absent sensors and values that are not numbers read " N/A".
function tempText(temp) {
    var t = num(temp)
    if (isNaN(t) || t <= kTempAbsent)
        return " N/A"
    return t.toFixed(2) + " °C"
}

function cellText(volts) {
    var v = num(volts)
    return isNaN(v) ? " N/A" : v.toFixed(3) + " V"
}

function fixed(x, decimals, unit) {
    var n = num(x)
    return (isNaN(n) ? "N/A" : n.toFixed(decimals)) + unit
}

// The 13 rows of the text block.
function textRows(v) {
    var cells = v.v_cells.filter(function (c) { return !isNaN(c) })
    var minMax = "N/A"
    if (cells.length > 0) {
        var lo = Math.min.apply(null, cells)
        var hi = Math.max.apply(null, cells)
        minMax = lo.toFixed(3) + " V, " + hi.toFixed(3) + " V, " + (hi - lo).toFixed(3) + " V"
    }
    return [
        "Min-Max-Diff : " + minMax,
        "V Tot        : " + fixed(v.v_tot, 2, " V"),
        "V Charge     : " + fixed(v.v_charge, 2, " V"),
        "I In         : " + fixed(v.i_in_ic, 2, " A"),
        "Ah Cnt       : " + fixed(v.ah_cnt, 3, " Ah"),
        "Wh Cnt       : " + fixed(v.wh_cnt, 2, " Wh"),
        "Power        : " + fixed(v.v_tot * v.i_in_ic, 1, " W"),
        "Hum (temp)   : " + fixed(v.humidity, 1, " %") + " (" + fixed(v.temp_hum_sensor, 1, " °C") + ")",
        "Pressure     : " + fixed(v.pressure, 0, " Pa"),
        "SoC          : " + fixed(v.soc * 100, 1, " %"),
        "Ah Chg Tot   : " + fixed(v.ah_cnt_chg_total, 3, " Ah"),
        "Ah Dis Tot   : " + fixed(v.ah_cnt_dis_total, 3, " Ah"),
        "Status       : " + v.status
    ]
}
