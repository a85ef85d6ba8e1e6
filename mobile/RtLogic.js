.pragma library

// Rules of the realtime pages that need no items: gauge ranges, unit conversions and the text of values.
// Every function here takes whatever the device sent, NaN and infinity included, and returns something
// a gauge can show.

// Ranges beyond these are not a device's: they are kept from blowing up the dials.
var kMaxCurrentRange = 5000
var kMaxErpmRange = 1000000
var kMaxPowerRange = 1000000
var kMaxSpeedRange = 1000
var kInfText = "\u221E"

function isNum(v) {
    return typeof v === "number" && isFinite(v)
}

function finiteOr(v, fallback) {
    return isNum(v) ? v : fallback
}

function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v))
}

function roundUpTo(v, step) {
    return Math.ceil(v / step) * step
}

// The current gauge: +-l_current_max rounded up to a multiple of 5, re-ranged only when the new maximum
// no longer fits or is below 70 % of the range. A maximum that is not a positive number keeps the range.
function currentRange(range, newMax) {
    if (!isNum(newMax) || newMax <= 0)
        return range
    newMax = Math.min(newMax, kMaxCurrentRange)
    if (range > 0 && newMax <= range && newMax >= 0.7 * range)
        return range
    return roundUpTo(newMax, 5)
}

function currentLabelStep(range) {
    return Math.max(5, Math.ceil(range / 20) * 5)
}

// Shared by the ERPM and power gauges: rounded up to `step`, re-ranged above the range or below 60 %.
function reRange(range, newMax, step, limit) {
    if (!isNum(newMax) || newMax <= 0)
        return range
    newMax = Math.min(newMax, limit)
    if (range > 0 && newMax <= range && newMax >= 0.6 * range)
        return range
    return roundUpTo(newMax, step)
}

// The highest electrical speed the supply allows: v_in * 60 / (sqrt(3) * 2 pi * flux linkage).
function maxErpm(vIn, fluxLinkage) {
    if (!isNum(vIn) || !isNum(fluxLinkage) || vIn <= 0 || fluxLinkage <= 0)
        return NaN
    return vIn * 60 / (Math.sqrt(3) * 2 * Math.PI * fluxLinkage)
}

function erpmRange(range, vIn, fluxLinkage) {
    return reRange(range, maxErpm(vIn, fluxLinkage), 5000, kMaxErpmRange)
}

function maxPower(vIn, inCurrentMax, currentMax, wattMax) {
    if (!isNum(vIn) || !isNum(inCurrentMax) || !isNum(currentMax) || !isNum(wattMax))
        return NaN
    return Math.min(vIn * Math.min(inCurrentMax, currentMax), wattMax)
}

function powerRange(range, vIn, inCurrentMax, currentMax, wattMax) {
    return reRange(range, maxPower(vIn, inCurrentMax, currentMax, wattMax), 1000, kMaxPowerRange)
}

// A label step that gives about `labels` labels over +-range, in round numbers.
function niceStep(range, labels) {
    if (!isNum(range) || range <= 0)
        return 1
    var raw = 2 * range / Math.max(1, labels)
    var mag = Math.pow(10, Math.floor(Math.log(raw) / Math.LN10))
    var steps = [1, 2, 2.5, 5, 10]
    for (var i = 0; i < steps.length; i++) {
        if (steps[i] * mag >= raw)
            return steps[i] * mag
    }
    return 10 * mag
}

// Speed in km/h or mph from m/s.
function speedFromMs(ms, imperial) {
    return finiteOr(ms, 0) * (imperial ? 3.6 * 0.621371192 : 3.6)
}

// Motor ERPM -> speed in m/s: wheel circumference over (pole pairs * 60 * gear ratio).
function erpmToMsFactor(poles, gearRatio, wheelDiameter) {
    var f = (finiteOr(poles, 0) / 2 * 60 * finiteOr(gearRatio, 0)) / (finiteOr(wheelDiameter, 0) * Math.PI)
    if (!isNum(f) || f < 0.001)
        f = 0.001
    return 1 / f
}

// The speed gauge's range from the highest electrical speed, rounded up to 10 (units per hour).
function speedRange(range, vIn, fluxLinkage, poles, gearRatio, wheelDiameter, imperial, controllers) {
    var erpm = maxErpm(vIn, fluxLinkage)
    if (!isNum(erpm))
        return range
    var ms = erpm * erpmToMsFactor(poles, gearRatio, wheelDiameter)
    var v = speedFromMs(ms, imperial)
    if (!isNum(v) || v <= 0)
        return range
    return roundUpTo(Math.min(v, kMaxSpeedRange), 10)
}

// Consumption in Wh per km (or per mile): net energy over distance.
function consumption(whUsed, whCharged, tachoAbsMeters, imperial) {
    var km = finiteOr(tachoAbsMeters, 0) / 1000
    if (imperial)
        km *= 0.621371192
    if (km <= 0)
        return 0
    var c = (finiteOr(whUsed, 0) - finiteOr(whCharged, 0)) / km
    return isNum(c) ? c : 0
}

// Low-pass filtered efficiency, kept within +-60.
function filterEfficiency(previous, sample) {
    if (!isNum(sample))
        return finiteOr(previous, 0)
    return clamp(finiteOr(previous, 0) * 0.95 + sample * 0.05, -60, 60)
}

function rangeLeft(batteryWh, consumptionNow) {
    if (!isNum(batteryWh) || !isNum(consumptionNow) || consumptionNow <= 0)
        return Infinity
    return batteryWh / consumptionNow
}

// Values of 999 or more read as infinity.
function infOr(v, decimals) {
    if (!isNum(v))
        return isNaN(v) ? "\u2014" : kInfText
    if (Math.abs(v) >= 999)
        return kInfText
    return v.toFixed(decimals)
}

function fixed(v, decimals) {
    return isNum(v) ? v.toFixed(decimals) : "\u2014"
}

function hhmmss(ms) {
    var s = Math.floor(Math.max(0, finiteOr(ms, 0)) / 1000)
    var h = Math.floor(s / 3600)
    var m = Math.floor((s % 3600) / 60)
    s = s % 60
    return (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
}

// Temperature gauge end and the start of throttling, both rounded up to multiples of 5.
function tempRange(end) {
    return isNum(end) && end > 0 ? roundUpTo(Math.min(end, 1000), 5) : 100
}

// Incline in percent from the pitch angle.
function inclinePercent(pitch) {
    var v = Math.tan(finiteOr(pitch, 0)) * 100
    return isNum(v) ? clamp(v, -999, 999) : 0
}
