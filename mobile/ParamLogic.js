.pragma library

// Rules of the parameter editors and configuration pages that need no items, so that the tests can
// check them without building editors.

var kSepPrefix = "::sep::"
var kEditorHeight = 140
// The row of "Current", "Default" and "Help" at the bottom of an editor.
var kEditorButtonsHeight = 34
var kBitfieldBaseHeight = 120
var kBitfieldRowHeight = 40
// The spin boxes count in 32-bit integers.
var kIntMax = 2147483647
var kIntMin = -2147483648

function isFiniteNumber(x) { return typeof x === "number" && isFinite(x) }

function clampInt(x) {
    if (!isFiniteNumber(x))
        return 0
    return Math.max(kIntMin, Math.min(kIntMax, Math.round(x)))
}

// The range a numeric editor offers. Limits that are not numbers or that come reversed still give a
// usable editor; `problems` lists what was wrong, for the log.
function numericRange(min, max, step, fallbackStep) {
    var r = { "min": min, "max": max, "step": step, "problems": [] }
    if (!isFiniteNumber(r.min)) {
        r.problems.push("minimum is not a number")
        r.min = 0
    }
    if (!isFiniteNumber(r.max)) {
        r.problems.push("maximum is not a number")
        r.max = r.min
    }
    if (r.min > r.max) {
        r.problems.push("minimum " + r.min + " is above maximum " + r.max)
        var t = r.min
        r.min = r.max
        r.max = t
    }
    if (!isFiniteNumber(r.step) || r.step <= 0) {
        r.problems.push("step " + step + " is not positive")
        r.step = fallbackStep
    }
    return r
}

// The value the percentage is taken of: |max| when that is above min, else |min|; never 0.
function percentBase(min, max) {
    var v = Math.abs(max) > min ? Math.abs(max) : Math.abs(min)
    return (isFiniteNumber(v) && v !== 0) ? v : 1.0
}

function percentRange(min, max, maxVal) {
    return { "from": Math.round(100 * min / maxVal), "to": Math.round(100 * max / maxVal) }
}

// Labels, visibility and height of a bitfield editor's eight boxes.
function bitfieldLayout(names) {
    var labels = []
    var shown = []
    var count = 0
    for (var i = 0; i < 8; i++) {
        var label = (names && i < names.length) ? String(names[i]) : "B" + i
        labels.push(label)
        var visible = label.toLowerCase() !== "unused"
        shown.push(visible)
        if (visible)
            count++
    }
    var height = kBitfieldBaseHeight + kBitfieldRowHeight * Math.max(0, Math.ceil(count / 2) - 1)
    return { "labels": labels, "visible": shown, "count": count, "height": height }
}

function plainText(html) {
    return String(html || "").replace(/<[^>]*>/g, " ").replace(/&nbsp;/g, " ").replace(/&lt;/g, "<")
            .replace(/&gt;/g, ">").replace(/&amp;/g, "&").replace(/\s+/g, " ").trim()
}

function isSeparator(entry) { return String(entry).indexOf(kSepPrefix) === 0 }
function separatorCaption(entry) { return String(entry).substring(kSepPrefix.length) }

// Every parameter of the set's groups whose long name, name or description contains the text (ignoring
// case): [{name, longName, group, subgroup, where}], long-name matches first, each parameter once.
function searchParams(conf, text, limit) {
    var needle = String(text || "").trim().toLowerCase()
    if (!conf || needle.length === 0)
        return []
    var max = limit || 50
    var seen = {}
    var hits = [[], [], []]
    var groups = conf.getParamGroups()
    for (var g = 0; g < groups.length; g++) {
        var subs = conf.getParamSubgroups(groups[g])
        for (var s = 0; s < subs.length; s++) {
            var names = conf.getParamsFromSubgroup(groups[g], subs[s])
            for (var n = 0; n < names.length; n++) {
                var name = names[n]
                if (isSeparator(name) || seen[name] || !conf.hasParam(name))
                    continue
                var longName = conf.getLongName(name)
                var rank = -1
                if (longName.toLowerCase().indexOf(needle) >= 0)
                    rank = 0
                else if (name.toLowerCase().indexOf(needle) >= 0)
                    rank = 1
                else if (plainText(conf.getDescription(name)).toLowerCase().indexOf(needle) >= 0)
                    rank = 2
                if (rank < 0)
                    continue
                seen[name] = true
                hits[rank].push({ "name": name, "longName": longName, "group": groups[g], "subgroup": subs[s],
                                  "where": groups[g] + " / " + subs[s] })
            }
        }
    }
    return hits[0].concat(hits[1], hits[2]).slice(0, max)
}

// Appends ".xml" to a save path that does not end with it (ignoring case).
function withXmlSuffix(path) {
    var p = String(path)
    return p.toLowerCase().endsWith(".xml") ? p : p + ".xml"
}

// The text of the "Parameters truncated" dialog.
function truncatedText(conf, names, intro) {
    var t = intro + "\n"
    for (var i = 0; i < names.length; i++)
        t += (conf ? conf.getLongName(names[i]) : names[i]) + "\n"
    return t
}

// Said before something replaces edits that were not written to the device.
function unwrittenLossText(n) {
    return n === 1 ? qsTr("1 change not written to the ZELK will be lost.")
                   : qsTr("%1 changes not written to the ZELK will be lost.").arg(n)
}

// Said when detected values were put into the motor configuration held by the app.
function appliedNotWrittenText() {
    return qsTr("The detected values are now in the motor configuration, marked as changed on the \"Motor Cfg\" page. They are not on the ZELK yet: press Write there to store them.")
}
