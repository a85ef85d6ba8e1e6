import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.codeloader 1.0

// The package store: the packages of the downloaded archive that fit the connected device, each opened
// in the package dialog to install; the archive's update, the removal of what is installed and a package
// from a file.
ZDialog {
    id: pkgPage
    objectName: "packagesPage"

    property alias loader: codeLoader
    property alias packageDialog: pkgDialog
    property alias busy: busyDialog
    property alias confirm: pkgConfirm
    property alias list: pkgList
    property alias menu: pkgMenu
    // {pkg, name, compat (CodeLoader.Compatibility), reason}
    property var entries: []

    title: qsTr("Package Store")
    closePolicy: Popup.CloseOnEscape
    maxWidth: 640
    sideMargin: 10
    height: parent ? parent.height - 40 : 700
    padding: 10

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function reload() {
        var all = codeLoader.reloadPackageArchive()
        var out = []
        for (var i = 0; i < all.length; i++) {
            var pkg = all[i]
            if (pkg.isLibrary)
                continue
            var c = codeLoader.checkPackageCompatibility(pkg)
            if (c.result === CodeLoader.Incompatible)
                continue
            out.push({ pkg: pkg, name: pkg.name, compat: c.result, reason: c.reason })
        }
        out.sort(function (a, b) { return a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1 })
        entries = out
    }

    // Opens the package dialog for a decoded package.
    function showPackage(pkg, compat, reason) {
        pkgDialog.show(pkg, compat, reason)
    }

    // A package file the user picked: decoded, then shown (the decoder says why a file does not do).
    function openPackageFile(path) {
        var pkg = codeLoader.unpackZelkPackageFromPath(String(path))
        if (!pkg.loadOk)
            return false
        var c = codeLoader.checkPackageCompatibility(pkg)
        showPackage(pkg, c.result, c.reason)
        return true
    }

    function updateArchive() {
        busyDialog.title = qsTr("Processing...")
        busyDialog.text = qsTr("Downloading the package archive")
        busyDialog.run(function () {
            busyDialog.cancel = function () { codeLoader.abortDownloadUpload() }
            codeLoader.downloadPackageArchive()
            pkgPage.reload()
        })
    }

    function uninstall() {
        pkgConfirm.ask(qsTr("Uninstall Current"),
                       qsTr("This erases the script and the interface that the installed package put on the ZELK. Continue?"),
                       function () {
                           busyDialog.title = qsTr("Processing...")
                           busyDialog.text = qsTr("Removing the installed package")
                           busyDialog.run(function () {
                               var lisp = codeLoader.lispErase(16)
                               var qml = codeLoader.qmlErase(16)
                               Utility.sleepWithEventLoop(500)
                               if (lisp || qml)
                                   ZelkIf.reloadFirmware()
                               if (lisp && qml)
                                   pkgPage.message(qsTr("Uninstall Package"), qsTr("Uninstallation Done!"), true)
                           })
                       })
    }

    function install(pkg) {
        busyDialog.title = qsTr("Processing...")
        busyDialog.text = qsTr("Installing %1").arg(pkg.name)
        busyDialog.run(function () {
            busyDialog.cancel = function () { codeLoader.abortDownloadUpload() }
            if (codeLoader.installZelkPackage(pkg.compressedData))
                pkgPage.message(qsTr("Install Package"), qsTr("Installation Done!"), true)
            else
                pkgPage.message(qsTr("Install Package"), qsTr("Installation failed") + ". "
                                + qsTr("The ZELK keeps what it had or is left without a script; check the connection and install again."), false)
        })
    }

    onAboutToShow: reload()

    CodeLoader {
        id: codeLoader
        Component.onCompleted: setZelk(ZelkIf)
        onDownloadProgress: busyDialog.progress = bytesTotal > 0 ? bytesReceived / bytesTotal : -1
        onLispUploadProgress: busyDialog.progress = bytesTotal > 0 ? bytes / bytesTotal : -1
    }

    Connections {
        target: ZelkIf
        function onPortConnectedChanged() {
            if (!ZelkIf.connected && pkgPage.visible)
                pkgPage.reload()
        }
        function onCustomConfigLoadDone() {
            if (pkgPage.visible)
                pkgPage.reload()
        }
    }

    BusyDialog { id: busyDialog; objectName: "pkgBusy"; title: qsTr("Processing...") }
    ConfirmDialog { id: pkgConfirm; objectName: "pkgConfirm" }

    PackageDialog {
        id: pkgDialog
        loader: codeLoader
        onInstallRequested: function (pkg) { pkgPage.install(pkg) }
    }

    Platform.FileDialog {
        id: fileDialog
        title: qsTr("Choose a package file")
        nameFilters: [qsTr("Packages (*.zelkpkg)"), qsTr("All files (*)")]
        onAccepted: pkgPage.openPackageFile(decodeURIComponent(String(file).replace(/^file:\/\//, "")))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        ListView {
            id: pkgList
            objectName: "packageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: pkgPage.entries
            ScrollBar.vertical: ScrollBar { }
            delegate: Button {
                objectName: "packageEntry"
                width: ListView.view.width
                text: modelData.name + (modelData.compat === CodeLoader.NotChecked ? "\n" + qsTr("compatibility not checked") : "")
                font.capitalization: Font.MixedCase
                onClicked: pkgPage.showPackage(modelData.pkg, modelData.compat, modelData.reason)
            }
            Label {
                anchors.fill: parent
                anchors.margins: 20
                visible: pkgList.count === 0
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.lightText
                text: qsTr("No packages to show. \"Update Archive\" downloads the package archive; \"Install from file...\" in the menu installs a package file.")
            }
        }

        // One row on a desktop; two on a phone, so that every text is whole.
        GridLayout {
            Layout.fillWidth: true
            columns: pkgPage.availableWidth < 480 ? 2 : 4
            columnSpacing: 6
            rowSpacing: 0
            Button {
                objectName: "pkgUpdateArchiveButton"
                Layout.fillWidth: true
                text: qsTr("Update Archive")
                onClicked: pkgPage.updateArchive()
            }
            Button {
                objectName: "pkgUninstallButton"
                Layout.fillWidth: true
                text: qsTr("Uninstall Current")
                enabled: ZelkIf.connected
                onClicked: pkgPage.uninstall()
            }
            Button {
                objectName: "pkgMenuButton"
                Layout.fillWidth: pkgPage.availableWidth < 480
                text: "..."
                onClicked: pkgMenu.open()
                Menu {
                    id: pkgMenu
                    objectName: "pkgMenu"
                    MenuItem {
                        text: qsTr("Install from file...")
                        onTriggered: {
                            if (!Utility.requestFilePermission()) {
                                pkgPage.message(qsTr("File Permissions"), qsTr("Unable to request file system permission."), false)
                                return
                            }
                            fileDialog.open()
                        }
                    }
                }
            }
            Button {
                Layout.fillWidth: pkgPage.availableWidth < 480
                text: qsTr("Close")
                flat: true
                onClicked: pkgPage.close()
            }
        }
    }
}
