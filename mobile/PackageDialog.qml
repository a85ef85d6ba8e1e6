import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.codeloader 1.0

// One package before it is installed: its description, whether it fits the connected device, and
// "Install Package". The description comes from outside: it is shown only through the rich-text filter,
// so it can neither run anything nor fetch pictures from the network.
Dialog {
    id: dlg
    objectName: "packageDialog"

    property var pkg: null
    property int compat: CodeLoader.Compatible
    property string reason: ""
    property alias descriptionText: desc.text
    // The page's CodeLoader, which makes the description's rich text.
    property var loader: null

    signal installRequested(var pkg)

    function show(p, c, why) {
        pkg = p
        compat = c
        reason = why || ""
        title = p.name
        desc.text = Utility.safeRichText(loader.packageDescriptionHtml(p))
        flick.contentY = 0
        open()
    }

    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    closePolicy: Popup.CloseOnEscape
    width: parent ? Math.min(parent.width - 20, 640) : 400
    height: parent ? parent.height - 60 : 700
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    z: 15

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: desc.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }
            Text {
                id: desc
                objectName: "packageDescription"
                width: flick.width
                wrapMode: Text.WordWrap
                textFormat: Text.RichText
                color: Theme.lightText
                linkColor: "lightblue"
                onLinkActivated: {
                    // Only addresses a browser opens; a package cannot make the tool open files or programs.
                    if (/^(https?|mailto):/i.test(link))
                        Qt.openUrlExternally(link)
                }
            }
        }

        Label {
            objectName: "packageIncompatible"
            Layout.fillWidth: true
            visible: dlg.compat === CodeLoader.Incompatible
            wrapMode: Text.WordWrap
            font.bold: true
            color: Theme.red
            text: qsTr("Warning: This package is NOT compatble with the connected device. Install it only if you know what you are doing!")
        }
        Label {
            objectName: "packageNotChecked"
            Layout.fillWidth: true
            visible: dlg.compat === CodeLoader.NotChecked
            wrapMode: Text.WordWrap
            color: Theme.orange
            text: qsTr("Compatibility not checked: %1 Make sure the package is meant for this ZELK before installing it.")
                  .arg(dlg.reason.length > 0 ? dlg.reason : qsTr("the package's test could not run."))
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "installPackageButton"
                Layout.fillWidth: true
                text: qsTr("Install Package")
                highlighted: true
                enabled: ZelkIf.connected
                ToolTip.visible: hovered && !enabled
                ToolTip.text: qsTr("Connect to the ZELK to install the package on it.")
                onClicked: {
                    var p = dlg.pkg
                    dlg.close()
                    dlg.installRequested(p)
                }
            }
            Button {
                objectName: "packageCancelButton"
                text: qsTr("Cancel")
                flat: true
                onClicked: dlg.close()
            }
        }
    }
}
