.pragma library

// Rules of the setup wizards and detection dialogs that need no items, so that the tests can check them
// without driving a device.

// Usage presets of the motor wizard.
var usages = [
    { "name": "Generic", "dutyStart": 1.0, "hfiStart": false, "faultStopMs": 500, "bmsLimitMode": 3, "cautiousCut": true },
    { "name": "E-Skate", "dutyStart": 0.85, "hfiStart": true, "faultStopMs": 50, "bmsLimitMode": 3, "cautiousCut": true },
    { "name": "Balance", "dutyStart": 1.0, "hfiStart": false, "faultStopMs": 50, "bmsLimitMode": 0, "cautiousCut": false },
    { "name": "Propeller", "dutyStart": 1.0, "hfiStart": false, "faultStopMs": 500, "bmsLimitMode": 3, "cautiousCut": true }
]

// Motor presets: maximum power loss (W), open-loop and sensorless ERPM, HFI start, poles.
var motors = [
    { "name": "Mini Outrunner (~75 g)", "loss": 20, "openloop": 1400, "sensorless": 4000, "hfi": false, "poles": 14 },
    { "name": "Small Outrunner (~200 g)", "loss": 50, "openloop": 1400, "sensorless": 4000, "hfi": false, "poles": 14 },
    { "name": "Medium Outrunner (~750 g)", "loss": 120, "openloop": 700, "sensorless": 4000, "hfi": true, "poles": 14 },
    { "name": "Large Outrunner (~2000 g)", "loss": 400, "openloop": 700, "sensorless": 4000, "hfi": false, "poles": 14 },
    { "name": "Small Inrunner (~200 g)", "loss": 50, "openloop": 1400, "sensorless": 4000, "hfi": false, "poles": 2 },
    { "name": "Medium Inrunner (~750 g)", "loss": 140, "openloop": 1400, "sensorless": 4000, "hfi": false, "poles": 4 },
    { "name": "Large Inrunner (~2000 g)", "loss": 400, "openloop": 1000, "sensorless": 4000, "hfi": false, "poles": 4 },
    { "name": "E-Bike DD hub motor (~6 kg)", "loss": 150, "openloop": 300, "sensorless": 2000, "hfi": false, "poles": 46 },
    { "name": "EDF Inrunner Small (~200 g)", "loss": 110, "openloop": 1400, "sensorless": 4000, "hfi": false, "poles": 6 }
]

function isNum(v) {
    return typeof v === "number" && isFinite(v)
}

// Series cells from the measured input voltage: a 48 V reading is a 12-cell pack, which 4.2 V per cell
// would count as 12 only near full charge. A voltage that is not a number (no reply) gives 0: keep.
function batteryCells(vIn) {
    if (!isNum(vIn) || vIn <= 0)
        return 0
    if (vIn > 39.0 && vIn < 51.0)
        return 12
    return Math.ceil(vIn / 4.2)
}

// HFI start after a successful detection: only for a sensorless motor (mode 0), on firmware with at least
// five sensor modes, when both the usage and the motor preset ask for it.
function hfiSensorMode(sensorModeCount, sensorMode, usageHfi, motorHfi) {
    if (sensorModeCount >= 5 && sensorMode === 0 && usageHfi && motorHfi)
        return 4
    return -1
}

// The gear ratio written before detection: 1 for direct drive, else wheel pulley / motor pulley.
function gearRatio(directDrive, motorPulley, wheelPulley) {
    if (directDrive || !(motorPulley > 0) || !(wheelPulley > 0))
        return 1
    return wheelPulley / motorPulley
}

// PPM/ADC mapping: {reset, min, max, center, now}. The first reading after a reset sets both ends; then
// the ends follow the extremes, and the centre is the reading when it lies in the middle half of the range.
function newMapping() {
    return { "reset": true, "min": 0, "max": 0, "center": 0, "now": 0 }
}

// Returns a new mapping, so that a property holding it notices the change.
function trackMapping(old, reading) {
    if (!isNum(reading))
        return old
    var m = { "reset": old.reset, "min": old.min, "max": old.max, "center": old.center, "now": reading }
    if (m.reset) {
        m.min = reading
        m.max = reading
        m.reset = false
    }
    m.min = Math.min(m.min, reading)
    m.max = Math.max(m.max, reading)
    var quarter = (m.max - m.min) / 4
    if (reading > m.min + quarter && reading < m.max - quarter)
        m.center = reading
    else
        m.center = (m.min + m.max) / 2
    return m
}

// Valid when the throttle travelled more than 0.4 ms (PPM) or 0.4 V (ADC).
function mappingValid(m) {
    return !m.reset && isNum(m.min) && isNum(m.max) && (m.max - m.min) > 0.4
}

// FOC detection dialog. Kp = L / T, Ki = R / T (T in seconds), observer gain = 0.001 / lambda^2.
function focGains(r, l, lambda, tcUs) {
    var t = tcUs / 1e6
    var out = { "kp": NaN, "ki": NaN, "gain": NaN }
    if (isNum(l) && t > 0)
        out.kp = l / t
    if (isNum(r) && t > 0)
        out.ki = r / t
    if (isNum(lambda) && lambda > 0)
        out.gain = 0.001 / (lambda * lambda)
    return out
}

// What stops a step of the FOC dialog: "" when it may run.
function focLinkageBlocker(r) {
    return isNum(r) && r > 0 ? "" : "R is 0. Please measure it first."
}

function focApplyBlocker(r, l, lambda) {
    if (!(isNum(r) && r > 0) || !(isNum(l) && l > 0))
        return "R and L must be measured before applying."
    if (!(isNum(lambda) && lambda > 0))
        return "\u03BB must be measured before applying."
    return ""
}

// R&L reply: bad when both are (almost) zero.
function rlResultBad(r, lUh) {
    return !(isNum(r) && isNum(lUh)) || (r < 1e-9 && lUh < 1e-9)
}

function linkageResultBad(lambda) {
    return !isNum(lambda) || lambda < 1e-9
}

// The CAN addressing to give back when a wizard closes, however it closes: the one the user chose, even
// while a request to another device on the bus holds a temporary override.
function rememberCan(session) {
    var a = session.canAddressing()
    return { "sendCan": a.sendCan, "canId": a.canId }
}

function restoreCan(commands, saved) {
    if (saved)
        commands.setSendCan(saved.sendCan, saved.canId)
}

// IMU wizard: wrap an angle to +-pi.
function wrapPi(a) {
    while (a > Math.PI)
        a -= 2 * Math.PI
    while (a < -Math.PI)
        a += 2 * Math.PI
    return a
}

// IMU wizard profiles: sample rate by IMU type, then mode, confidence decay, Mahony kp and the filters.
var imuProfiles = [
    { "name": "Default", "rates": [200, 200, 200], "mode": 0, "decay": 1.0, "kp": 0.3, "accZ": 0.0, "gyro": 0.0 },
    { "name": "Logs", "rates": [200, 200, 200], "mode": 1, "decay": 1.0, "kp": 0.3, "accZ": 0.0, "gyro": 0.0 },
    { "name": "Balance Unicycle", "rates": [800, 833, 1000], "mode": 1, "decay": 1.0, "kp": 0.2, "accZ": 0.0, "gyro": 0.0 },
    { "name": "Balance Skateboard", "rates": [800, 832, 1000], "mode": 1, "decay": 0.02, "kp": 2.0, "accZ": 1.0, "gyro": 0.0 }
]

// Sample rate of a profile for an IMU type: types 4 and 5 have rates of their own.
function imuSampleRate(profile, imuType) {
    return imuType === 4 ? profile.rates[0] : (imuType === 5 ? profile.rates[1] : profile.rates[2])
}

var kYawStep = 0.261799387798

function newImuState() {
    return { "acc": [0, 0, 0], "gyro": [0, 0, 0], "accMax": [-Infinity, -Infinity, -Infinity], "noise": 0,
             "lastGyroX": NaN, "yawOffset": 0 }
}

// Roll and pitch of the board from an acceleration vector turned by a yaw offset.
function rollPitch(acc, yawOffset) {
    var c = Math.cos(yawOffset)
    var s = Math.sin(yawOffset)
    var x = acc[0] * c - acc[1] * s
    var y = acc[0] * s + acc[1] * c
    return { "roll": Math.atan2(y, acc[2]), "pitch": Math.atan2(-x, Math.sqrt(y * y + acc[2] * acc[2])) }
}

// One IMU reply into the wizard's filters. Replies with values that are not numbers are skipped.
function imuStep(st, v) {
    var a = [v.accX, v.accY, v.accZ]
    var g = [v.gyroX, v.gyroY, v.gyroZ]
    for (var i = 0; i < 3; i++) {
        if (!isNum(a[i]) || !isNum(g[i]))
            return st
    }
    for (i = 0; i < 3; i++) {
        st.acc[i] = st.acc[i] * 0.98 + a[i] * 0.02
        st.gyro[i] = st.gyro[i] * 0.99 + g[i] * 0.01
        st.accMax[i] = Math.max(st.accMax[i], st.acc[i])
    }
    if (isNum(st.lastGyroX))
        st.noise = st.noise * 0.9 + Math.abs(g[0] - st.lastGyroX) * 0.1
    st.lastGyroX = g[0]
    // The yaw offset walks towards the one under which the tilt shows as pitch.
    var here = rollPitch(st.acc, st.yawOffset).pitch
    var up = rollPitch(st.acc, st.yawOffset + kYawStep).pitch
    var down = rollPitch(st.acc, st.yawOffset - kYawStep).pitch
    if (up > here && up >= down)
        st.yawOffset = wrapPi(st.yawOffset + kYawStep)
    else if (down > here)
        st.yawOffset = wrapPi(st.yawOffset - kYawStep)
    return st
}

function imuWorking(st) {
    return st.noise >= 0.01
}
