import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A list of catalogue entries (display keys) to choose one from; `map` gives each key's path. Says
// `emptyText` when there is nothing to choose.
ListView {
    id: list
    property var map: ({})
    property string emptyText: ""
    readonly property string currentText: currentIndex >= 0 && model && currentIndex < count ? model[currentIndex] : ""

    clip: true
    implicitHeight: 120
    currentIndex: -1
    ScrollBar.vertical: ScrollBar { }
    highlightMoveDuration: 0

    delegate: ItemDelegate {
        objectName: "fileListEntry"
        width: ListView.view.width
        // "&" would mark a shortcut key: "Z60 & Z60_MK2" is shown as written.
        text: String(modelData).replace(/&/g, "&&")
        highlighted: ListView.isCurrentItem
        onClicked: list.currentIndex = index
    }

    Label {
        anchors.fill: parent
        anchors.margins: 10
        visible: list.count === 0 && text.length > 0
        text: list.emptyText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.lightText
    }
}
