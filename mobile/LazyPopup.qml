import QtQuick 2.12

// A LazyItem for a popup, which a loader cannot hold: the popup document is only compiled and created
// when asked for, as a child of this item.
Item {
    property url source
    // Set on the popup as it is created.
    property var properties: ({})
    property var item: null

    function ensure() {
        if (item)
            return item
        var component = Qt.createComponent(source)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        item = component.createObject(this, properties)
        return item
    }
}
