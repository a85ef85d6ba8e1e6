import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.themecolors 1.0

import "qrc:/mobile"

// Switching the theme while pages are open re-colours them at once: every colour of a page that is a
// theme colour becomes the same colour of the other mode.
TestCase {
    id: tc
    name: "ThemeSwitch"
    when: windowShown
    visible: true
    width: 400
    height: 800

    readonly property bool startDark: Theme.dark

    function cleanup() {
        Theme.dark = startDark
    }

    // Names whose colour in the given mode is `c`.
    function namesOf(c, dark) {
        var table = ThemeColors.colors(dark)
        var names = []
        for (var n in table) {
            if (Qt.colorEqual(table[n], c))
                names.push(n)
        }
        return names
    }

    // [item, property, colour] of every colour an item of the tree shows.
    function colours(item, out) {
        var props = ["color", "textColor"]
        for (var i = 0; i < props.length; i++) {
            var v = item[props[i]]
            if (v !== undefined && v !== null && typeof v === "object" && v.a !== undefined)
                out.push([item, props[i], Qt.rgba(v.r, v.g, v.b, v.a)])
        }
        if (item.border !== undefined && item.border !== null && item.border.color !== undefined)
            out.push([item.border, "color", Qt.rgba(item.border.color.r, item.border.color.g,
                                                    item.border.color.b, item.border.color.a)])
        for (var k = 0; k < item.children.length; k++)
            colours(item.children[k], out)
        return out
    }

    function test_pageFollowsTheme_data() {
        return [
            { tag: "terminal", url: "qrc:/mobile/Terminal.qml", probe: "terminalOutput" },
            { tag: "statistics", url: "qrc:/mobile/StatPage.qml", probe: "" },
            { tag: "profiles", url: "qrc:/mobile/Profiles.qml", probe: "" },
        ]
    }

    function test_pageFollowsTheme(data) {
        Theme.dark = true
        var c = Qt.createComponent(data.url)
        compare(c.status, Component.Ready, c.errorString())
        var page = createTemporaryObject(c, tc, { "width": 400, "height": 800 })
        verify(page !== null)
        waitForRendering(page)
        var before = colours(page, [])
        // Only the colours that differ between the modes tell whether the page followed.
        var themed = []
        for (var i = 0; i < before.length; i++) {
            var names = namesOf(before[i][2], true)
            var changing = names.filter(function (n) {
                return !Qt.colorEqual(ThemeColors.colors(false)[n], ThemeColors.colors(true)[n]) })
            if (changing.length > 0 && changing.length === names.length)
                themed.push([before[i][0], before[i][1], names])
        }
        verify(themed.length > 0, "the page shows theme colours")

        Theme.dark = false
        for (var j = 0; j < themed.length; j++) {
            var now = themed[j][0][themed[j][1]]
            var expected = themed[j][2].map(function (n) { return ThemeColors.colors(false)[n] })
            verify(expected.some(function (e) { return Qt.colorEqual(e, now) }),
                   "%1 %2 is %3, expected one of %4".arg(themed[j][0]).arg(themed[j][1]).arg(now).arg(expected))
        }
        if (data.probe !== "") {
            var probe = findChild(page, data.probe)
            verify(probe !== null)
            verify(Qt.colorEqual(probe.color, ThemeColors.colors(false).lightText))
        }
        Theme.dark = true
        verify(Qt.colorEqual(themed[0][0][themed[0][1]], ThemeColors.colors(true)[themed[0][2][0]]))
    }
}
