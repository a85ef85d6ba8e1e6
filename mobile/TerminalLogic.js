.pragma library

// Command history and completion of the terminal page.

var kMaxHistory = 200

// The history with cmd added at its end: blanks and a repeat of the last entry are not kept, and the
// oldest entries go beyond kMaxHistory.
function addToHistory(history, cmd) {
    var h = (history || []).slice()
    var c = String(cmd).trim()
    if (c.length === 0 || (h.length > 0 && h[h.length - 1] === c))
        return h
    h.push(c)
    if (h.length > kMaxHistory)
        h.splice(0, h.length - kMaxHistory)
    return h
}

// Stepping through the history: pos is the index shown (history.length when none); step -1 is older
// (the up arrow), +1 newer. Returns the new position and the text to show; past the newest entry the
// line the user was typing comes back.
function stepHistory(history, pos, step, draft) {
    var n = history.length
    var p = Math.max(0, Math.min(n, pos + step))
    if (n === 0)
        return { "pos": 0, "text": draft }
    return { "pos": p, "text": p >= n ? draft : history[p] }
}

// Command names in the output of "help": lines that start at the margin with a name, the descriptions
// under them being indented. Headings (ending in ':') and prose are not names.
function parseHelpCommands(text) {
    var names = []
    var lines = String(text).split("\n")
    for (var i = 0; i < lines.length; i++) {
        var line = lines[i]
        if (line.length === 0 || /^\s/.test(line) || /:\s*$/.test(line))
            continue
        var m = /^([A-Za-z_][A-Za-z0-9_\-]*)(\s+[\[<].*)?\s*$/.exec(line)
        if (m && names.indexOf(m[1]) < 0)
            names.push(m[1])
    }
    return names
}

function mergeCommands(known, found) {
    var out = (known || []).slice()
    for (var i = 0; i < found.length; i++) {
        if (out.indexOf(found[i]) < 0)
            out.push(found[i])
    }
    out.sort()
    return out
}

// Completes the first word of the line: a single match gets a trailing space, several give their
// common start and the list of candidates.
function complete(commands, line) {
    var text = String(line)
    if (/\s/.test(text.replace(/^\s+/, "")))
        return { "text": text, "candidates": [] }
    var prefix = text.trim()
    var matches = []
    for (var i = 0; i < commands.length; i++) {
        if (commands[i].indexOf(prefix) === 0)
            matches.push(commands[i])
    }
    if (matches.length === 0)
        return { "text": text, "candidates": [] }
    if (matches.length === 1)
        return { "text": matches[0] + " ", "candidates": [] }
    var common = matches[0]
    for (var j = 1; j < matches.length; j++) {
        var k = 0
        while (k < common.length && k < matches[j].length && common[k] === matches[j][k])
            k++
        common = common.substring(0, k)
    }
    return { "text": common.length > prefix.length ? common : text, "candidates": matches }
}
