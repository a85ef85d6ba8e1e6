import QtQuick 2.12
import QtQuick.Controls 2.12

// The realtime pages, one above the other: values, setup values, IMU and statistics.
SwipeView {
    id: rtPages
    objectName: "rtSwipe"
    // A log review whose replay, while active, feeds the values and setup pages instead of the device.
    property var replay: null
    property alias dataPage: rtDataPage
    property alias setupPage: rtSetupPage
    property alias imuPage: rtImuPage
    property alias statsPage: statPage
    // Room for the page indicator the window draws beside the pages.
    rightPadding: 24
    orientation: Qt.Vertical
    clip: true

    RtData {
        id: rtDataPage
        replay: rtPages.replay
    }
    RtDataSetup {
        id: rtSetupPage
        replay: rtPages.replay
    }
    RtDataIMU {
        id: rtImuPage
    }
    StatPage {
        id: statPage
    }
}
