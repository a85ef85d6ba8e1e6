import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "ProfileLogic.js" as ProfileLogic

// The profiles page: one card per stored profile, applied to the controller with one tap.
Item {
    id: profiles

    property var entries: []
    property var inUse: []
    property alias cards: cardRepeater
    property alias editor: editor
    property alias confirmDialog: confirmDialog
    property alias menu: profMenu

    function commands() { return ZelkIf.commands() }

    function reload() {
        entries = ZelkIf.getProfiles()
        checkInUse()
    }

    function checkInUse() {
        var used = []
        for (var i = 0; i < entries.length; i++)
            used.push(ZelkIf.isProfileInUse(i))
        inUse = used
    }

    function summaryOf(index) {
        return ProfileLogic.summary(ZelkIf.getProfile(index), ZelkIf.useImperialUnits())
    }

    function apply(index, store) {
        var p = ZelkIf.getProfile(index)
        commands().setMcconfTemp(p, true, store, true, false, true)
        ZelkIf.updateMcconfFromProfile(p)
    }

    // Asks, then runs action on Yes or Ok.
    function confirm(title, text, action) {
        confirmDialog.title = title
        confirmDialog.text = text
        confirmDialog.action = action
        confirmDialog.open()
    }

    function removeAll() {
        confirm(qsTr("Remove all profiles"), qsTr("This is going to remove all your profiles. Are you sure?"),
                function () {
                    ZelkIf.clearProfiles()
                    ZelkIf.storeSettings()
                })
    }

    Component.onCompleted: reload()

    Connections {
        target: ZelkIf
        function onProfilesUpdated() { profiles.reload() }
        // The texts depend on the units; a new entries list rebuilds every card.
        function onUseImperialUnitsChanged(imperial) { profiles.entries = ZelkIf.getProfiles() }
    }

    Connections {
        target: ZelkIf.mcConfig()
        function onParamChangedDouble(src, name, newParam) { profiles.checkInUse() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: cardFlick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: cardCol.height + 20
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            Column {
                id: cardCol
                x: 10
                y: 10
                width: cardFlick.width - 20
                spacing: 10

                Label {
                    width: parent.width
                    topPadding: 20
                    visible: profiles.entries.length === 0
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.normalText
                    text: qsTr("No profiles yet. A profile keeps speed, current and power limits to switch to with one tap; add one from the current configuration.")
                }

                Repeater {
                    id: cardRepeater
                    model: profiles.entries.length
                    ProfileDisplay {
                        width: Math.min(parent.width, 640)
                        anchors.horizontalCenter: parent.horizontalCenter
                        profileIndex: index
                        name: profiles.entries[index] ? profiles.entries[index].name : ""
                        summary: profiles.entries.length > index ? profiles.summaryOf(index) : ""
                        inUse: profiles.inUse[index] === true
                        onMoveUp: {
                            ZelkIf.moveProfileUp(index)
                            ZelkIf.storeSettings()
                        }
                        onMoveDown: {
                            ZelkIf.moveProfileDown(index)
                            ZelkIf.storeSettings()
                        }
                        onUseTemporary: profiles.apply(index, false)
                        onUsePermanently: {
                            var i = index
                            profiles.confirm(qsTr("Use Profile Permanently"),
                                             qsTr("This is going to apply this profile permanently, even after reboot. Are you sure?"),
                                             function () { profiles.apply(i, true) })
                        }
                        onEdit: editor.openEdit(index)
                        onRemove: {
                            var i = index
                            profiles.confirm(qsTr("Remove profile"), qsTr("This is going to delete this profile. Are you sure?"),
                                             function () {
                                                 ZelkIf.deleteProfile(i)
                                                 ZelkIf.storeSettings()
                                             })
                        }
                    }
                }

                // Room at the end, so that the last card is not hidden under the buttons.
                Item { width: 1; height: 10 }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            Button {
                objectName: "addProfileButton"
                Layout.fillWidth: true
                text: qsTr("Add Profile")
                highlighted: true
                onClicked: editor.openNew()
            }
            Button {
                text: "..."
                onClicked: profMenu.open()
                Menu {
                    id: profMenu
                    y: -height
                    MenuItem { text: qsTr("Remove All Profiles"); onTriggered: profiles.removeAll() }
                }
            }
        }
    }

    ProfileEditor {
        id: editor
        onSaved: {
            if (profileIndex < 0)
                ZelkIf.addProfile(profile)
            else
                ZelkIf.updateProfile(profileIndex, profile)
            ZelkIf.storeSettings()
        }
    }

    Dialog {
        id: confirmDialog
        property alias text: confirmText.text
        property var action: null
        modal: true
        Overlay.modal: DimOverlay { }
        focus: true
        parent: Overlay.overlay
        width: Math.min(parent.width - 40, 420)
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        standardButtons: Dialog.Yes | Dialog.Cancel
        closePolicy: Popup.CloseOnEscape
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            Label {
                id: confirmText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.lightText
            }
        }
        onAccepted: {
            if (action)
                action()
            action = null
        }
        onRejected: action = null
    }
}
