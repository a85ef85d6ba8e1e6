.pragma library

// Rules of the main window and the connection screen that need no items: kept here so that the tests
// can check them without driving the pages.

var kAnnouncePort = 65109
var kBridgeMaxAgeMs = 5000
// Longer datagrams are not announcements; nobody sends a name that long.
var kMaxAnnouncementLength = 512
// Real networks have a handful of bridges; announcements beyond this many are not listed.
var kMaxBridges = 16

// Connection types of the connection-screen entries, in list order.
var kConnBle = 0
var kConnSerial = 1
var kConnTcpBridge = 2
var kConnTcpHub = 3
var kConnDemo = 4

// "name::ip::port" -> {name, ip, port}, or null when it is anything else.
function parseAnnouncement(text) {
    if (typeof text !== "string" || text.length === 0 || text.length > kMaxAnnouncementLength)
        return null
    var parts = text.split("::")
    if (parts.length !== 3)
        return null
    var name = parts[0].trim()
    var ip = parts[1].trim()
    var port = Number(parts[2].trim())
    if (name.length === 0 || ip.length === 0 || /\s/.test(ip))
        return null
    if (!Number.isInteger(port) || port < 1 || port > 65535)
        return null
    return { "name": name, "ip": ip, "port": port }
}

// Adds an announced bridge or renews its time; `sender` is the address the announcement came from. True
// when the list gained an entry; a full list takes no new ones.
function noteBridge(bridges, announcement, nowMs, sender) {
    var from = sender === undefined ? announcement.ip : String(sender)
    for (var i = 0; i < bridges.length; i++) {
        if (bridges[i].ip === announcement.ip && bridges[i].sender === from) {
            bridges[i].time = nowMs
            return false
        }
    }
    if (bridges.length >= kMaxBridges)
        return false
    bridges.push({ "name": announcement.name, "ip": announcement.ip, "port": announcement.port, "time": nowMs,
                   "sender": from })
    return true
}

// The list text of an announced bridge: its name, then the announced address and, when the announcement
// came from another address, that one too.
function bridgeEntryText(bridge, sentByText) {
    var text = bridge.name + " (TCP)\n" + bridge.ip + ":" + bridge.port
    if (bridge.sender && bridge.sender !== bridge.ip)
        text += " " + sentByText.replace("%1", bridge.sender)
    return text
}

// Drops bridges older than the maximum age. True when one was dropped.
function expireBridges(bridges, nowMs) {
    var changed = false
    for (var i = bridges.length - 1; i >= 0; i--) {
        if (nowMs - bridges[i].time > kBridgeMaxAgeMs) {
            bridges.splice(i, 1)
            changed = true
        }
    }
    return changed
}

// The second line of a BLE entry: on iOS and macOS the identifier is a long UUID in braces, shortened to
// the first two characters of each group joined by "-".
function bleIdText(addr, os) {
    if ((os === "ios" || os === "osx") && addr.indexOf("{") === 0) {
        var groups = addr.replace("{", "").replace("}", "").split("-")
        return groups.map(function (g) { return g.substring(0, 2) }).join("-")
    }
    return addr
}

function sortEntries(entries) {
    return entries.sort(function (a, b) {
        if (a.connectionType !== b.connectionType)
            return a.connectionType - b.connectionType
        return a.name < b.name ? -1 : (a.name > b.name ? 1 : 0)
    })
}

function sameEntries(a, b) {
    if (a.length !== b.length)
        return false
    for (var i = 0; i < a.length; i++) {
        for (var key in a[i]) {
            if (a[i][key] !== b[i][key])
                return false
        }
    }
    return true
}

// Hub fields as typed by the user: {ok, message}. A ':' would end up in the relay's key.
function checkHubFields(server, port, id, pass) {
    if (server.trim().length === 0 || /[\s:]/.test(server.trim()))
        return { "ok": false, "message": qsTr("The server must be a host name or address without spaces or ':'.") }
    if (!(port >= 1 && port <= 65535))
        return { "ok": false, "message": qsTr("The port must be between 1 and 65535.") }
    if (id.trim().length === 0 || id.indexOf(":") >= 0)
        return { "ok": false, "message": qsTr("The ID must not be empty or contain ':'.") }
    if (pass.length === 0 || pass.indexOf(":") >= 0)
        return { "ok": false, "message": qsTr("The password must not be empty or contain ':'.") }
    return { "ok": true, "message": "" }
}

// Position of the "RT Data" page: it follows the start page and the device interface pages.
function rtDataIndex(deviceUiCount) {
    return 1 + deviceUiCount
}

// What the realtime timer does for the visible page. rtSubPage: 0 values, 1 setup, 2 IMU, 3 statistics.
// Returns {interval, requests: [[commandName, argument or undefined], ...]}.
function rtPollPlan(logOpen, onRtPage, rtSubPage, onBmsPage) {
    if (logOpen) {
        var r = [["getValues"], ["getValuesSetup"], ["getImuData", 0xFFFF]]
        if (onBmsPage)
            r.push(["bmsGetValues"])
        return { "interval": 50, "requests": r }
    }
    if (onRtPage) {
        switch (rtSubPage) {
        case 0: return { "interval": 50, "requests": [["getValues"]] }
        case 1: return { "interval": 50, "requests": [["getValuesSetup"], ["getImuData", 0x2]] }
        case 2: return { "interval": 20, "requests": [["getImuData", 0x1FF]] }
        case 3: return { "interval": 100, "requests": [["getValuesSetupSelective", 0x7E00], ["getStats", 0xFFFFFFFF]] }
        }
    }
    if (onBmsPage)
        return { "interval": 100, "requests": [["bmsGetValues"]] }
    return { "interval": 50, "requests": [] }
}

// Message-dialog text: plain text starting with "#" is Markdown.
function messageFormat(msg, richText) {
    if (!richText && msg.trim().indexOf("#") === 0)
        return "markdown"
    return richText ? "rich" : "auto"
}
