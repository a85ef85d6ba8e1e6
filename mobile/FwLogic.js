.pragma library

// The firmware page's rules: list order, what the upload buttons do and when, and the figures of the
// progress line. Kept apart from the page so that the rules read (and are tested) on their own.

// The boot loader list shows, first, the entry whose name holds this fragment (the boot loader most
// controllers of the family use), then the others in key order.
var preferredBootloaderFragment = "Z60"

// Keys of a catalogue map in the order the page lists them: key order (the map's own), with `first`
// (a predicate on the key) moved to the top.
function orderedKeys(map, first) {
    var keys = []
    for (var k in map)
        keys.push(k)
    keys.sort()
    if (!first)
        return keys
    var top = keys.filter(first)
    var rest = keys.filter(function (k) { return !first(k) })
    return top.concat(rest)
}

// Images of a hardware directory: the default image first.
function firmwareKeys(map) {
    return orderedKeys(map, function (k) { return k.toLowerCase().indexOf("zelk_default.bin") >= 0 })
}

function bootloaderKeys(map) {
    return orderedKeys(map, function (k) { return k.indexOf(preferredBootloaderFragment) >= 0 })
}

// Newest archived version first.
function archiveDirKeys(map) {
    var keys = orderedKeys(map, null)
    keys.sort(function (a, b) {
        var pa = a.split("."), pb = b.split(".")
        for (var i = 0; i < Math.max(pa.length, pb.length); i++) {
            var d = (Number(pb[i]) || 0) - (Number(pa[i]) || 0)
            if (d !== 0)
                return d
        }
        return a < b ? 1 : -1
    })
    return keys
}

// "Upload All" goes to every device on the bus at once: only where the firmware can forward to all of
// them, while the page talks to the connected device itself and no upload runs.
function uploadAllEnabled(supportsFwdAllCan, sendCan, uploadProgress) {
    return supportsFwdAllCan && !sendCan && uploadProgress < 0
}

// The arguments of FwHelper.uploadFirmwareSingleShotTimer for a source:
// {file, isBootloader, isIncluded, fwdCan, blFile}.
// An included image goes with the matching boot loader where the device can erase its boot loader.
function uploadPlan(source, file, fwdCan, canEraseBootloader, bootloaderFile) {
    switch (source) {
    case "included":
        return { file: file, isBootloader: false, isIncluded: false, fwdCan: fwdCan,
                 blFile: canEraseBootloader && bootloaderFile ? bootloaderFile : "" }
    case "custom":
        return { file: file, isBootloader: false, isIncluded: true, fwdCan: fwdCan, blFile: "" }
    case "bootloader":
        return { file: file, isBootloader: true, isIncluded: false, fwdCan: fwdCan, blFile: "" }
    case "archive":
        return { file: file, isBootloader: false, isIncluded: false, fwdCan: fwdCan, blFile: "" }
    }
    return null
}

function formatBytes(n) {
    if (n >= 1048576)
        return (n / 1048576).toFixed(2) + " MB"
    if (n >= 1024)
        return (n / 1024).toFixed(1) + " kB"
    return Math.round(n) + " B"
}

function formatDuration(s) {
    if (!isFinite(s) || s < 0)
        return ""
    s = Math.round(s)
    var m = Math.floor(s / 60)
    var r = s % 60
    return m > 0 ? m + " min " + (r < 10 ? "0" : "") + r + " s" : r + " s"
}

// A rate over the samples {t (ms), bytes} of the last few seconds; 0 until two samples span some time.
function rate(samples) {
    if (samples.length < 2)
        return 0
    var a = samples[0], b = samples[samples.length - 1]
    var dt = (b.t - a.t) / 1000
    return dt > 0.2 ? Math.max(0, (b.bytes - a.bytes) / dt) : 0
}

// Keeps the samples of the last `windowMs` and adds one; a drop in bytes (a new upload) starts over.
function addSample(samples, t, bytes, windowMs) {
    var out = samples.length > 0 && bytes < samples[samples.length - 1].bytes ? [] : samples.slice()
    out.push({ t: t, bytes: bytes })
    while (out.length > 2 && t - out[0].t > windowMs)
        out.shift()
    return out
}

// A firmware file the user picked: a name the upload takes (".bin" or ".hex"); "" when fine, else why not.
function customFileProblem(path) {
    var p = String(path).trim()
    if (p.length === 0)
        return "empty"
    var lower = p.toLowerCase()
    if (!(lower.endsWith(".bin") || lower.endsWith(".hex")))
        return "name"
    return ""
}
