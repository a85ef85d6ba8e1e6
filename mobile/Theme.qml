pragma Singleton
import QtQuick 2.12

import Drommel.zelk.utility 1.0
import Drommel.zelk.themecolors 1.0

// The theme colours of the application's pages. Every page binds to these properties, so a name that is
// not here is an error the documents' check finds, and setting `dark` re-colours every page at once.
QtObject {
    // The mode chosen at start-up.
    property bool dark: Utility.isDarkMode()
    readonly property var table: ThemeColors.colors(dark)

    readonly property color lightestBackground: table.lightestBackground
    readonly property color lightBackground: table.lightBackground
    readonly property color normalBackground: table.normalBackground
    readonly property color darkBackground: table.darkBackground
    readonly property color plotBackground: table.plotBackground
    readonly property color normalText: table.normalText
    readonly property color lightText: table.lightText
    readonly property color disabledText: table.disabledText
    readonly property color lightAccent: table.lightAccent
    readonly property color tertiary1: table.tertiary1
    readonly property color tertiary2: table.tertiary2
    readonly property color tertiary3: table.tertiary3
    readonly property color midAccent: table.midAccent
    readonly property color darkAccent: table.darkAccent
    readonly property color pink: table.pink
    readonly property color red: table.red
    readonly property color orange: table.orange
    readonly property color yellow: table.yellow
    readonly property color green: table.green
    readonly property color cyan: table.cyan
    readonly property color blue: table.blue
    readonly property color magenta: table.magenta
    readonly property color white: table.white
    readonly property color black: table.black
    readonly property color brightHighlightActive: table.brightHighlightActive
    readonly property color brightHighlightInactive: table.brightHighlightInactive
    readonly property color zelkGreenDark: table.zelkGreenDark
    readonly property color zelkGreenMedium: table.zelkGreenMedium
    readonly property color zelkBlue: table.zelkBlue
    readonly property color zelkBlueDark: table.zelkBlueDark
}
