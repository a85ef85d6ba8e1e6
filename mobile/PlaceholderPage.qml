import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A page with a title and a description, or the host of a device's own interface (both left empty).
Item {
    id: page
    property string title: ""
    property string description: ""
    // Device interface pages offer these to the code the device supplies.
    property var tabBarItem: null
    property var swipeViewItem: null

    // Empty when it hosts a device's own interface.
    ColumnLayout {
        visible: page.title.length > 0 || page.description.length > 0
        anchors.centerIn: parent
        width: Math.max(100, Math.min(parent.width - 40, 560))
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: page.title
            font.pointSize: 18
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.lightText
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 120
            height: 2
            color: Theme.lightAccent
        }
        Label {
            objectName: "placeholderText"
            Layout.fillWidth: true
            text: page.description
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.normalText
        }
    }
}
