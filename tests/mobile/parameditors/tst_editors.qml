import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12
import QtTest 1.12

import Drommel.zelk.paramtracker 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile"

import "qrc:/mobile/ParamLogic.js" as ParamLogic

// The editors against scratch parameter sets made from definition text.
Item {
    id: root
    width: 600
    height: 1200

    // Editors below its viewport stay light rows until scrolled to. Under the other editors, so that
    // clicks meant for them land on them.
    Flickable {
        id: scroller
        width: 500
        height: 150
        clip: true
        contentWidth: width
        contentHeight: lazyHost.height
        Column {
            id: lazyHost
            width: 500
            topPadding: 400
        }
    }

    ParamEditors { id: factory }

    // Editors stack, so that a click lands on the one meant.
    Column {
        id: host
        width: 500
    }

    SignalSpy { id: doubleSpy; signalName: "paramChangedDouble" }
    SignalSpy { id: intSpy; signalName: "paramChangedInt" }
    SignalSpy { id: anySpy }
    SignalSpy { id: dialogSpy; target: ZelkIf; signalName: "messageDialog" }

    DoubleSpinBox { id: dsb; width: 300 }
    MultiSettings { id: multi }
    Component { id: motorPageComp; ConfigPageMotor { width: 400; height: 600 } }
    Component { id: customPageComp; ConfigPageCustom { width: 400; height: 600 } }

    TestCase {
        id: tc
        name: "ParamEditors"
        when: windowShown

        property var made: []

        function make(xml, name) {
            var conf = testDefs.load(xml)
            var ed = withInput(factory.createEditor(host, name, conf))
            if (ed) {
                ed.width = host.width
                made.push(ed)
            }
            return { "conf": conf, "editor": ed }
        }

        // Editors make their input when first on screen; these tests reach it at once.
        function withInput(ed) {
            if (ed)
                ed.makeInput(false)
            return ed
        }

        function cleanup() {
            for (var i = 0; i < made.length; i++)
                made[i].destroy()
            made = []
            scroller.contentY = 0
            doubleSpy.clear()
            intSpy.clear()
            anySpy.target = null
            anySpy.clear()
        }

        // Types the text into a spin box's field and presses Enter, as a user would.
        function typeInto(box, text) {
            box.contentItem.forceActiveFocus()
            box.contentItem.selectAll()
            for (var i = 0; i < text.length; i++)
                keyClick(text[i])
            keyClick(Qt.Key_Return)
        }

        function dbl(name, extra) {
            return "<" + name + "><longName>" + name + "</longName><type>1</type>" + extra + "</" + name + ">"
        }

        function test_factoryPicksEditorByType_data() {
            return [
                { tag: "double", xml: "<p><type>1</type></p>", name: "p", kind: "paramEditDouble" },
                { tag: "int", xml: "<p><type>2</type></p>", name: "p", kind: "paramEditInt" },
                { tag: "string", xml: "<p><type>3</type></p>", name: "p", kind: "paramEditString" },
                { tag: "enum", xml: "<p><type>4</type><enumNames>A</enumNames></p>", name: "p", kind: "paramEditEnum" },
                { tag: "bool", xml: "<p><type>5</type></p>", name: "p", kind: "paramEditBool" },
                { tag: "bitfield", xml: "<p><type>6</type></p>", name: "p", kind: "paramEditBitfield" },
                { tag: "text only", xml: "<p><type>0</type></p>", name: "p", kind: "" },
                { tag: "unknown name", xml: "<p><type>1</type></p>", name: "nope", kind: "",
                  warning: "Parameter nope not found." },
            ]
        }

        function test_factoryPicksEditorByType(data) {
            if (data.warning)
                ignoreWarning(data.warning)
            var r = make(data.xml, data.name)
            compare(r.editor ? r.editor.objectName : "", data.kind)
        }

        // Out of sight an editor is its name and value; on screen it makes its input, which shows the
        // same value and writes nothing.
        function test_inputMadeOnScreen_data() {
            return [
                { tag: "double", xml: dbl("p", "<maxDouble>1</maxDouble><valDouble>0.0123</valDouble><editorScale>1000</editorScale><editorDecimalsDouble>1</editorDecimalsDouble><suffix> mH</suffix>"),
                  signal: "paramChangedDouble", text: "12.3 mH", input: function (ed) { return ed.valueBox.displayText } },
                { tag: "int", xml: "<p><type>2</type><maxInt>1000</maxInt><valInt>10</valInt><suffix> rpm</suffix></p>",
                  signal: "paramChangedInt", text: "10 rpm", input: function (ed) { return ed.valueBox.displayText } },
                { tag: "enum", xml: "<p><type>4</type><enumNames>A</enumNames><enumNames>B</enumNames><valInt>1</valInt></p>",
                  signal: "paramChangedEnum", text: "B", input: function (ed) { return ed.comboBox.currentText } },
                { tag: "bool", xml: "<p><type>5</type><valInt>1</valInt></p>",
                  signal: "paramChangedBool", text: "On", input: function (ed) { return ed.switchBox.checked ? "On" : "Off" } },
            ]
        }

        function test_inputMadeOnScreen(data) {
            var conf = testDefs.load(data.xml)
            anySpy.signalName = data.signal
            anySpy.target = conf
            var ed = factory.createEditor(lazyHost, "p", conf)
            ed.width = lazyHost.width
            made.push(ed)
            waitForRendering(scroller)
            verify(!ed.inputMade)
            compare(ed.previewText, data.text)
            compare(findChild(ed, "helpButton"), null)
            scroller.contentY = 400
            tryVerify(function () { return ed.inputMade })
            compare(data.input(ed), data.text)
            verify(findChild(ed, "helpButton") !== null)
            compare(anySpy.count, 0)
        }

        // Tab into an editor out of sight makes its input and gives it the focus: the arrow keys step it.
        // Shift+Tab goes back to the editor before.
        function test_tabIntoLightEditor() {
            var conf = testDefs.load(dbl("a", "<maxDouble>10</maxDouble><valDouble>1</valDouble>")
                                     + dbl("b", "<maxDouble>10</maxDouble><valDouble>2</valDouble><stepDouble>0.5</stepDouble>"))
            var a = withInput(factory.createEditor(lazyHost, "a", conf))
            var b = factory.createEditor(lazyHost, "b", conf)
            a.width = b.width = lazyHost.width
            made.push(a, b)
            waitForRendering(scroller)
            verify(!b.inputMade)
            a.valueBox.contentItem.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(b.inputMade)
            verify(root.Window.window.activeFocusItem === b.valueBox.contentItem, String(root.Window.window.activeFocusItem))
            keyClick(Qt.Key_Up)
            compare(conf.getParamDouble("b"), 2.5)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(root.Window.window.activeFocusItem === a.valueBox.contentItem, String(root.Window.window.activeFocusItem))
        }

        function test_factoryWithoutSet() {
            ignoreWarning("Config is null, cannot create editor")
            compare(factory.createEditor(host, "p", null), null)
        }

        function test_percentageRangeFollowsLargerLimit() {
            var r = make(dbl("p", "<minDouble>-60</minDouble><maxDouble>50</maxDouble><valDouble>25</valDouble><editAsPercentage>1</editAsPercentage>"), "p")
            var ed = r.editor
            compare(ed.maxVal, 50)
            compare(ed.percentBox.from, -120)
            compare(ed.percentBox.to, 100)
            compare(ed.percentBox.value, 50)
            verify(ed.percentBox.visible)
            compare(ed.valueBox, null)
            typeInto(ed.percentBox, "-90")
            compare(r.conf.getParamDouble("p"), -45)
        }

        function test_editorScaleShowsScaledAndWritesUnscaled() {
            var r = make(dbl("p", "<maxDouble>1</maxDouble><valDouble>0.0123</valDouble><editorScale>1000</editorScale><editorDecimalsDouble>1</editorDecimalsDouble><suffix> mH</suffix>"), "p")
            var box = r.editor.valueBox
            compare(box.displayText, "12.3 mH")
            typeInto(box, "15")
            fuzzyCompare(r.conf.getParamDouble("p"), 0.015, 1e-9)
            // Both decimal marks are read.
            typeInto(box, "16,5")
            fuzzyCompare(r.conf.getParamDouble("p"), 0.0165, 1e-9)
        }

        function test_bitfieldHidesUnusedAndSizesToRows() {
            var names = ""
            var labels = ["Status 1", "Status 2", "Status 3", "Status 4", "Status 5", "Status 6", "Unused", "UNUSED"]
            for (var i = 0; i < labels.length; i++)
                names += "<enumNames>" + labels[i] + "</enumNames>"
            var r = make("<p><type>6</type><valInt>5</valInt>" + names + "</p>", "p")
            var ed = r.editor
            compare(ed.height, 200)
            var shown = 0
            for (i = 0; i < 8; i++)
                shown += ed.boxes.itemAt(i).visible ? 1 : 0
            compare(shown, 6)
            verify(ed.boxes.itemAt(0).checked && !ed.boxes.itemAt(1).checked && ed.boxes.itemAt(2).checked)
            mouseClick(ed.boxes.itemAt(1))
            compare(r.conf.getParamInt("p"), 7)
            r.conf.updateParamInt("p", 8)
            verify(ed.boxes.itemAt(3).checked && !ed.boxes.itemAt(0).checked)
        }

        function test_bitfieldHeight_data() {
            return [
                { tag: "no names", names: [], height: 120 + 40 * 3 },
                { tag: "one", names: ["A", "unused", "unused", "unused", "unused", "unused", "unused", "unused"], height: 120 },
                { tag: "three", names: ["A", "B", "C", "Unused", "unused", "unused", "unused", "unused"], height: 160 },
            ]
        }

        function test_bitfieldHeight(data) {
            compare(ParamLogic.bitfieldLayout(data.names).height, data.height)
        }

        function test_editClearsPendingReadBackOfAnother() {
            var r = make(dbl("a", "<valDouble>1</valDouble>") + dbl("b", "<valDouble>2</valDouble>"), "a")
            var b = withInput(factory.createEditor(host, "b", r.conf))
            made.push(b)
            mouseClick(findChild(r.editor, "currentButton"))
            compare(r.conf.getUpdateOnly(), "a")
            typeInto(b.valueBox, "7")
            compare(r.conf.getParamDouble("b"), 7)
            compare(r.conf.getUpdateOnly(), "")
        }

        function test_followsOthersWithoutEcho() {
            var r = make("<p><type>2</type><maxInt>1000</maxInt><valInt>10</valInt><suffix> rpm</suffix></p>", "p")
            var other = withInput(factory.createEditor(host, "p", r.conf))
            made.push(other)
            intSpy.target = r.conf
            anySpy.signalName = "valueChanged"
            anySpy.target = r.editor.valueBox
            anySpy.clear()
            r.editor.valueBox.contentItem.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(r.conf.getParamInt("p"), 11)
            compare(intSpy.count, 1)
            // The editor's own change does not come back to it.
            compare(anySpy.count, 1)
            compare(other.valueBox.value, 11)
            compare(other.valueBox.displayText, "11 rpm")
            // A change from the device reaches both.
            r.conf.updateParamInt("p", 42)
            compare(r.editor.valueBox.value, 42)
            compare(other.valueBox.value, 42)
        }

        function test_enumBoolStringFollowAndWrite() {
            var r = make("<e><type>4</type><enumNames>A</enumNames><enumNames>B</enumNames><enumNames>C</enumNames></e>"
                         + "<b><type>5</type></b><s><type>3</type><maxLen>5</maxLen><valString>ab</valString></s>", "e")
            var e = r.editor
            var b = withInput(factory.createEditor(host, "b", r.conf))
            var s = withInput(factory.createEditor(host, "s", r.conf))
            made.push(b, s)
            r.conf.updateParamEnum("e", 2)
            compare(e.comboBox.currentIndex, 2)
            mouseClick(b.switchBox)
            compare(r.conf.getParamBool("b"), true)
            compare(s.textInput.text, "ab")
            s.textInput.forceActiveFocus()
            s.textInput.cursorPosition = 2
            keyClick("c"); keyClick("d"); keyClick("e"); keyClick("f")
            // The length limit of the definitions holds.
            compare(r.conf.getParamQString("s"), "abcde")
            r.conf.updateParamString("s", "zz")
            compare(s.textInput.text, "zz")
        }

        // Bad definitions give an editor that works, a logged reason, and no write the user did not make.
        function test_badDefinitions_data() {
            return [
                { tag: "empty enum", xml: "<p><type>4</type></p>",
                  warning: "Parameter p has no enum names; it cannot be edited" },
                { tag: "min above max", xml: "<p><type>1</type><minDouble>10</minDouble><maxDouble>-10</maxDouble><valDouble>3</valDouble></p>",
                  warning: "Parameter p: minimum 10 is above maximum -10", from: -10, to: 10, value: 3 },
                { tag: "step zero", xml: "<p><type>2</type><stepInt>0</stepInt><valInt>4</valInt></p>",
                  warning: "Parameter p: step 0 is not positive", step: 1, value: 4 },
                { tag: "NaN default", xml: "<p><type>1</type><valDouble>nan</valDouble></p>",
                  warning: "Parameter p: value NaN is not a number, shown as 0" },
            ]
        }

        function test_badDefinitions(data) {
            ignoreWarning(data.warning)
            var conf = testDefs.load(data.xml)
            anySpy.signalName = "paramChangedDouble"
            anySpy.target = conf
            intSpy.target = conf
            var ed = withInput(factory.createEditor(host, "p", conf))
            verify(ed !== null)
            made.push(ed)
            if (data.from !== undefined) {
                compare(ed.valueBox.realFrom, data.from)
                compare(ed.valueBox.realTo, data.to)
            }
            if (data.step !== undefined)
                compare(ed.valueBox.stepSize, data.step)
            if (data.value !== undefined)
                compare(ed.valueBox.value / (ed.valueBox.factor || 1), data.value)
            if (ed.comboBox)
                verify(!ed.comboBox.enabled)
            compare(anySpy.count + intSpy.count, 0)
        }

        function test_helpTextLosesScriptsAndRemoteImages_data() {
            return [
                { tag: "script", html: "a<script>alert(1)</script>b", out: "ab" },
                { tag: "remote image", html: "x<img src=\"http://example.invalid/t.png\">y", out: "xy" },
                { tag: "local image", html: "<img src=\"qrc:/a.png\">", out: "<img src=\"qrc:/a.png\">" },
                { tag: "event attribute", html: "<a href=\"#\" onclick=\"go()\">l</a>", out: "<a href=\"#\">l</a>" },
                { tag: "plain", html: "<b>Bold</b> &amp; more", out: "<b>Bold</b> &amp; more" },
                // An attribute value that looks like another attribute, and a table that loads its background.
                { tag: "src in alt", html: "<img alt=\"src=data:\" src=\"http://127.0.0.1:9/h.png\">t",
                  out: "t" },
                { tag: "table background", html: "<table background=\"http://127.0.0.1:9/b.png\"><tr><td>c</td></tr></table>",
                  out: "<table><tr><td>c</td></tr></table>" },
                { tag: "style url", html: "<p style=\"background-image: url(http://127.0.0.1:9/s.png)\">p</p>",
                  out: "<p>p</p>" },
                { tag: "entity scheme", html: "<img src=\"h&#116;tp://127.0.0.1:9/e.png\">", out: "" },
                { tag: "stylesheet link", html: "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/c.css\">x", out: "x" },
            ]
        }

        function test_helpTextLosesScriptsAndRemoteImages(data) {
            compare(Utility.safeRichText(data.html), data.out)
        }

        function test_doubleSpinBoxText_data() {
            return [
                { tag: "two decimals", decimals: 2, value: 1.5, prefix: "", suffix: " V", text: "1.50 V" },
                { tag: "no decimals", decimals: 0, value: 12.4, prefix: "", suffix: "", text: "12" },
                { tag: "prefix", decimals: 1, value: 1000, prefix: "Ts: ", suffix: " \u00b5S", text: "Ts: 1000.0 \u00b5S" },
            ]
        }

        function test_doubleSpinBoxText(data) {
            dsb.realFrom = -10000
            dsb.realTo = 10000
            dsb.decimals = data.decimals
            dsb.prefix = data.prefix
            dsb.suffix = data.suffix
            dsb.realValue = data.value
            compare(dsb.displayText, data.text)
            // A new suffix shows at once, and the value stays.
            dsb.suffix = " A"
            compare(dsb.displayText, data.text.replace(data.suffix.length > 0 ? data.suffix : /$/, " A"))
            compare(dsb.realValue, Math.round(data.value * Math.pow(10, data.decimals)) / Math.pow(10, data.decimals))
            dsb.suffix = ""
            dsb.prefix = ""
        }

        // Without a device, the actions that need one say so and send nothing.
        function test_needsConnection_data() {
            return [
                { tag: "multi settings", title: "Multi Setup", text: "You are not connected. Please connect first." },
                { tag: "offsets", title: "Measure FOC Offsets", text: "Not Connected" },
            ]
        }

        function test_needsConnection(data) {
            verify(!ZelkIf.isPortConnected())
            dialogSpy.clear()
            if (data.tag === "offsets") {
                var page = motorPageComp.createObject(root)
                page.measureOffsets()
                page.destroy()
            } else {
                multi.openDialog()
                verify(!multi.dialog.opened)
            }
            compare(dialogSpy.count, 1)
            compare(dialogSpy.signalArguments[0][0], data.title)
            compare(dialogSpy.signalArguments[0][1], data.text)
        }

        function test_customPageShowsGroupGeneral_data() {
            var p = "<Params><a><type>1</type></a><b><type>5</type></b></Params>"
            function grouping(group) {
                return "<Grouping><group><groupName>" + group + "</groupName><subgroup><subgroupName>Main</subgroupName>"
                        + "<subgroupParams><param>a</param><param>::sep::Caption</param><param>b</param><param>gone</param>"
                        + "</subgroupParams></subgroup></group></Grouping>"
            }
            return [
                { tag: "General", xml: "<ConfigParams>" + p + grouping("General") + "</ConfigParams>", group: "General" },
                { tag: "other name", xml: "<ConfigParams>" + p + grouping("Lights") + "</ConfigParams>", group: "Lights",
                  warning: "Custom configuration 0 has no group General; showing Lights" },
            ]
        }

        function test_customPageShowsGroupGeneral(data) {
            if (data.warning)
                ignoreWarning(data.warning)
            ignoreWarning("Parameter gone not found.")
            var page = customPageComp.createObject(root)
            page.reloadConfig(testDefs.load(data.xml))
            compare(page.group, data.group)
            compare(page.itemNames, ["a", "::sep::Caption", "b"])
            page.destroy()
        }
    }
}
