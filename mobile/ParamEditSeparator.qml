import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A caption between editors.
Rectangle {
    id: sep
    objectName: "paramEditSeparator"
    property string text: ""
    property bool isSeparator: true

    implicitHeight: 25
    height: 25
    Layout.preferredHeight: 25
    Layout.fillWidth: true
    radius: 5
    color: Theme.darkAccent

    Label {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: sep.text
        font.bold: true
        font.pointSize: 12
        color: Theme.lightText
    }
}
