import QtQuick 2.12

// Holds an item that nothing needs before the window's first frame: the window creates the held items
// one at a time once that frame is out, and whoever needs one earlier gets it at once (ensure).
Loader {
    active: false

    function ensure() {
        active = true
        return item
    }
}
