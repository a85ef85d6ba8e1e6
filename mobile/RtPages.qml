import QtQuick 2.12
import QtQuick.Controls 2.12

// The realtime pages, one above the other: values, setup values, IMU and statistics.
SwipeView {
    objectName: "rtSwipe"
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
    }
    RtDataSetup {
        id: rtSetupPage
    }
    RtDataIMU {
        id: rtImuPage
    }
    StatPage {
        id: statPage
    }
}
