import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

// One profile's card: its name, its limits and what can be done with it.
Rectangle {
    id: card

    property int profileIndex: 0
    property string name: ""
    property string summary: ""
    property bool inUse: false

    signal moveUp()
    signal moveDown()
    signal useTemporary()
    signal usePermanently()
    signal edit()
    signal remove()

    implicitHeight: col.implicitHeight + 20
    radius: 6
    color: Theme.lightBackground
    border.width: inUse ? 3 : 2
    border.color: (inUse ? Theme.lightText : Theme.lightestBackground)

    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: 10
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: card.name
                elide: Text.ElideRight
                font.bold: true
                font.pointSize: 12
                color: Theme.lightText
            }
            Label {
                visible: card.inUse
                text: qsTr("In use")
                color: Theme.lightAccent
            }
            Button { text: qsTr("UP"); flat: true; onClicked: card.moveUp() }
            Button { text: qsTr("DOWN"); flat: true; onClicked: card.moveDown() }
        }

        Label {
            objectName: "profileSummary"
            Layout.fillWidth: true
            text: card.summary
            font.family: "DejaVu Sans Mono"
            wrapMode: Text.Wrap
            color: Theme.normalText
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 6
            rowSpacing: 0
            Button { Layout.fillWidth: true; text: qsTr("Use until reboot"); onClicked: card.useTemporary() }
            Button { Layout.fillWidth: true; text: qsTr("Use permanently"); onClicked: card.usePermanently() }
            Button { Layout.fillWidth: true; text: qsTr("Edit"); onClicked: card.edit() }
            Button { Layout.fillWidth: true; text: qsTr("Delete"); onClicked: card.remove() }
        }
    }
}
