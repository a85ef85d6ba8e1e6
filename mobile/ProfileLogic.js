.pragma library

// Texts and conversions of the profiles page and its editor. Profiles keep speeds in m/s.

var kMphPerKmh = 0.621371192
// Beyond these a power limit is taken as "no limit".
var kPowerLimitThreshold = 1400000
var kNoPowerLimit = 1500000
var kDefaultPowerLimit = 5000
var kSpeedBoxMax = 400

function num(x) {
    var n = Number(x)
    return isFinite(n) ? n : NaN
}

function fixed(x, decimals) {
    var n = num(x)
    return isNaN(n) ? "N/A" : n.toFixed(decimals)
}

function hasPowerLimit(p) {
    return num(p.watt_max) < kPowerLimitThreshold || num(p.watt_min) > -kPowerLimitThreshold
}

// Speed in m/s shown in km/h, or mph.
function speedShown(mps, imperial) {
    return num(mps) * 3.6 * (imperial ? kMphPerKmh : 1)
}

// A shown speed back to m/s.
function speedStored(shown, imperial) {
    return num(shown) / (imperial ? kMphPerKmh : 1) / 3.6
}

function speedUnit(imperial) { return imperial ? "mph" : "km/h" }

// The card's lines.
function summary(p, imperial) {
    var unit = " " + speedUnit(imperial)
    var lines = [
        "Speed Forward   : " + fixed(speedShown(p.erpm_or_speed_max, imperial), 1) + unit,
        "Speed Reverse   : " + fixed(speedShown(-num(p.erpm_or_speed_min), imperial), 1) + unit,
        "Current Accel   : " + fixed(num(p.current_max_scale) * 100, 0) + " %",
        "Current Brake   : " + fixed(num(p.current_min_scale) * 100, 0) + " %"
    ]
    if (hasPowerLimit(p)) {
        lines.push("Max Power Out   : " + fixed(p.watt_max, 1) + " W")
        lines.push("Max Power Regen : " + fixed(p.watt_min, 1) + " W")
    }
    return lines.join("\n")
}

// ERPM per m/s of the motor configuration.
function speedFactor(poles, gearRatio, wheelDiameter) {
    return (num(poles) / 2) * 60 * num(gearRatio) / (num(wheelDiameter) * Math.PI)
}

// The editor's fields from a profile.
function editorFromProfile(p, imperial) {
    return {
        "name": String(p.name),
        "accel": num(p.current_max_scale) * 100,
        "brake": num(p.current_min_scale) * 100,
        "forward": speedShown(p.erpm_or_speed_max, imperial),
        "reverse": speedShown(-num(p.erpm_or_speed_min), imperial),
        "powerOn": hasPowerLimit(p),
        "powerMax": num(p.watt_max),
        "powerMin": num(p.watt_min)
    }
}

// The editor's fields from the motor configuration (get: a parameter's value by name).
function editorFromConfig(get, name, imperial) {
    var f = speedFactor(get("si_motor_poles"), get("si_gear_ratio"), get("si_wheel_diameter"))
    var p = {
        "current_max_scale": get("l_current_max_scale"),
        "current_min_scale": get("l_current_min_scale"),
        "erpm_or_speed_max": get("l_max_erpm") / f,
        "erpm_or_speed_min": get("l_min_erpm") / f,
        "watt_max": get("l_watt_max"),
        "watt_min": get("l_watt_min"),
        "name": name
    }
    return editorFromProfile(p, imperial)
}

// Fills a profile record from the editor's fields; duty limits come from the motor configuration.
function fillRecord(rec, e, imperial, dutyMin, dutyMax) {
    rec.name = e.name
    rec.current_max_scale = e.accel / 100
    rec.current_min_scale = e.brake / 100
    rec.erpm_or_speed_max = speedStored(e.forward, imperial)
    rec.erpm_or_speed_min = -speedStored(e.reverse, imperial)
    rec.duty_min = dutyMin
    rec.duty_max = dutyMax
    rec.watt_max = e.powerOn ? e.powerMax : kNoPowerLimit
    rec.watt_min = e.powerOn ? e.powerMin : -kNoPowerLimit
    return rec
}

// Names of the fields whose value lies outside its box (not a number counts as outside).
function outOfRange(e, ranges) {
    var out = []
    for (var key in ranges) {
        var v = num(e[key])
        if (isNaN(v) || v < ranges[key][0] || v > ranges[key][1])
            out.push(key)
    }
    return out
}
