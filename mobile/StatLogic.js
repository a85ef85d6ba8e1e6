.pragma library

// Texts of the statistics page.

var kMilesPerKm = 0.621371192

function fixed(x, decimals) {
    var n = Number(x)
    return isFinite(n) ? n.toFixed(decimals) : "N/A"
}

// HH:MM:SS of a count of seconds; hours go beyond 24.
function hms(seconds) {
    var s = Number(seconds)
    if (!isFinite(s) || s < 0)
        s = 0
    s = Math.floor(s)
    function two(n) { return (n < 10 ? "0" : "") + n }
    return two(Math.floor(s / 3600)) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60)
}

// Rows of the "Since Start" box from SETUP_VALUES fields.
function sinceStartRows(v) {
    return [
        ["Ah Drawn", fixed(v.amp_hours * 1000, 1) + " mAh"],
        ["Ah Charged", fixed(v.amp_hours_charged * 1000, 1) + " mAh"],
        ["Wh Drawn", fixed(v.watt_hours, 3) + " Wh"],
        ["Wh Charged", fixed(v.watt_hours_charged, 3) + " Wh"],
        ["Dist", fixed(v.tachometer, 2) + " m"],
        ["Dist Abs", fixed(v.tachometer_abs, 2) + " m"]
    ]
}

// Rows of the "Trip" box; distance, energy, ah and efficiency come from the record's own helpers.
function tripRows(v, distance, energy, ah, efficiency, imperial) {
    var speedFactor = 3.6 * (imperial ? kMilesPerKm : 1)
    var speedUnit = imperial ? " mph" : " km/h"
    var eff = imperial ? efficiency / kMilesPerKm : efficiency
    return [
        ["Time", hms(v.count_time)],
        ["Distance", fixed(distance, 2) + " m"],
        ["Efficiency", fixed(eff, 2) + (imperial ? " Wh/mi" : " Wh/km")],
        ["Energy", fixed(energy, 2) + " Wh"],
        ["Ah", fixed(ah, 3) + " Ah"],
        ["Speed Avg", fixed(v.speed_avg * speedFactor, 1) + speedUnit],
        ["Speed Max", fixed(v.speed_max * speedFactor, 1) + speedUnit],
        ["Power Avg", fixed(v.power_avg, 1) + " W"],
        ["Power Max", fixed(v.power_max, 1) + " W"],
        ["T Mot Avg", fixed(v.temp_motor_avg, 1) + " °C"],
        ["T Mot Max", fixed(v.temp_motor_max, 1) + " °C"],
        ["T FET Avg", fixed(v.temp_mos_avg, 1) + " °C"],
        ["T FET Max", fixed(v.temp_mos_max, 1) + " °C"],
        ["I Avg", fixed(v.current_avg, 1) + " A"],
        ["I Max", fixed(v.current_max, 1) + " A"]
    ]
}
