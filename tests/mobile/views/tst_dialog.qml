import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import "qrc:/mobile"

// The dialog base: centred in what it covers at phone and desktop size, no wider than the window allows,
// kept below the top when taller than the window, and closed by Escape unless its close policy says not.
TestCase {
    id: tc
    name: "DialogBase"
    when: windowShown
    visible: true
    width: 400
    height: 800

    Component {
        id: areaComp
        Item { }
    }

    Component {
        id: dialogComp
        ZDialog {
            title: "Question"
            maxWidth: 480
            standardButtons: Dialog.Ok | Dialog.Cancel
            property alias body: body
            Label { id: body; width: parent.width; wrapMode: Text.WordWrap; text: "Text" }
        }
    }

    function makeDialog(w, h, props) {
        var area = createTemporaryObject(areaComp, tc, { "width": w, "height": h })
        var p = props || {}
        p.parent = area
        var dlg = createTemporaryObject(dialogComp, tc, p)
        verify(dlg !== null)
        return dlg
    }

    function test_centred_data() {
        return [
            { tag: "phone", w: 400, h: 800, width: 360 },
            { tag: "desktop", w: 1280, h: 800, width: 480 },
            { tag: "desktop, narrow margin", w: 1280, h: 800, width: 480, sideMargin: 10 },
            { tag: "phone, narrow margin", w: 400, h: 800, width: 380, sideMargin: 10 },
        ]
    }

    function test_centred(data) {
        var props = {}
        if (data.sideMargin !== undefined)
            props.sideMargin = data.sideMargin
        var dlg = makeDialog(data.w, data.h, props)
        dlg.open()
        tryCompare(dlg, "opened", true)
        compare(dlg.width, data.width)
        fuzzyCompare(dlg.x, (data.w - dlg.width) / 2, 0.5)
        fuzzyCompare(dlg.y, (data.h - dlg.height) / 2, 0.5)
        verify(dlg.modal)
        // A longer text makes the dialog taller; it stays in the middle.
        var before = dlg.height
        dlg.body.text = new Array(40).join("A longer text that wraps over several lines. ")
        // The popup places itself once its new size has settled.
        tryVerify(function () {
            return dlg.height > before && dlg.height === dlg.implicitHeight
                    && Math.abs(dlg.y - (data.h - dlg.height) / 2) <= 0.5
        }, 5000, "centred at " + dlg.y + " with height " + dlg.height)
        dlg.close()
    }

    function test_tallStaysBelowTop() {
        var dlg = makeDialog(400, 300, { "height": 500 })
        dlg.open()
        tryCompare(dlg, "opened", true)
        compare(dlg.y, dlg.topGap)
        dlg.close()
    }

    function test_escapeCloses_data() {
        return [
            { tag: "default", policy: -1, closes: true },
            { tag: "escape only", policy: Popup.CloseOnEscape, closes: true },
            { tag: "no auto close", policy: Popup.NoAutoClose, closes: false },
        ]
    }

    function test_escapeCloses(data) {
        var dlg = makeDialog(1280, 800, data.policy >= 0 ? { "closePolicy": data.policy } : {})
        dlg.open()
        tryCompare(dlg, "opened", true)
        keyClick(Qt.Key_Escape)
        if (data.closes) {
            tryCompare(dlg, "visible", false)
        } else {
            // Closing starts at once when it starts at all.
            verify(dlg.opened)
            dlg.close()
        }
    }

    // A dialog of the application, opened as its page opens it, answers Escape with "no".
    function test_confirmEscape() {
        var c = Qt.createComponent("qrc:/mobile/ConfirmDialog.qml")
        compare(c.status, Component.Ready, c.errorString())
        var confirm = createTemporaryObject(c, tc)
        var answer = ""
        confirm.ask("Delete", "Delete it?", function () { answer = "yes" }, function () { answer = "no" })
        tryCompare(confirm, "opened", true)
        fuzzyCompare(confirm.x, (tc.width - confirm.width) / 2, 0.5)
        keyClick(Qt.Key_Escape)
        tryCompare(confirm, "visible", false)
        compare(answer, "no")
    }
}
