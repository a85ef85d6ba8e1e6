import QtQuick 2.12
import QtQuick.Controls 2.12

import Drommel.zelk.gaugearc 1.0

import "RtLogic.js" as RtLogic

// A round dial: labelled ticks, the arc from 0 to the value, a needle and the value in the middle.
// Values that are not numbers leave the needle at zero and show a dash; values beyond the range pin the
// needle to the end of the scale while the text shows what arrived.
Item {
    id: gauge

    property real minimumValue: 0
    property real maximumValue: 100
    property real value: 0
    property real minAngle: -140
    property real maxAngle: 140
    property real labelStep: 10
    property int precision: 0
    property string unitText: ""
    property string typeText: ""
    property bool centerTextVisible: true
    property color nibColor: Theme.tertiary2
    property real maxLabels: 100
    // Where the scale turns critical (e.g. the start of thermal throttling); not a number draws no mark.
    property real warnValue: NaN

    readonly property real size: Math.min(width, height)
    readonly property real radius: size / 2
    readonly property bool validRange: RtLogic.isNum(minimumValue) && RtLogic.isNum(maximumValue)
                                       && maximumValue > minimumValue
    readonly property real lo: validRange ? minimumValue : 0
    readonly property real hi: validRange ? maximumValue : 1
    // The needle's value: finite and on the scale.
    readonly property real shownValue: RtLogic.clamp(RtLogic.finiteOr(value, 0), lo, hi)
    // Never more labels than the dial can hold, even while the range and the step change one after the other.
    function stepFor(from, to, step) {
        var span = to - from
        var st = RtLogic.isNum(step) && step > 0 ? step : span
        return span / st > maxLabels ? span / maxLabels : st
    }
    readonly property real effectiveStep: stepFor(lo, hi, labelStep)
    // Labels sit on multiples of the step, so that a scale of +-115 reads -100, -50, 0, 50, 100.
    readonly property real firstLabel: Math.ceil(lo / stepFor(lo, hi, labelStep) - 1e-9) * stepFor(lo, hi, labelStep)
    readonly property int labelCount: Math.max(0, Math.min(maxLabels, Math.floor((hi - firstLabel) / stepFor(lo, hi, labelStep) + 1e-9)) + 1)
    property real animatedValue: shownValue

    Behavior on animatedValue { NumberAnimation { duration: 100 } }

    // Large labels are written in thousands, so that they fit around a small dial.
    function labelText(v) {
        if (Math.abs(gauge.effectiveStep) >= 1000 && Math.abs(v) >= 1000)
            return Number((v / 1000).toFixed(1)).toString() + "k"
        return Number(v.toFixed(Math.abs(gauge.effectiveStep) < 1 ? 1 : 0)).toString()
    }

    function angleOf(v) {
        return minAngle + (RtLogic.clamp(v, lo, hi) - lo) / (hi - lo) * (maxAngle - minAngle)
    }

    Rectangle {
        id: face
        anchors.centerIn: parent
        width: gauge.size
        height: gauge.size
        radius: width / 2
        color: Theme.dark ? Theme.darkBackground
                                    : Theme.normalBackground

        GaugeArc {
            anchors.fill: parent
            anchors.margins: gauge.size * 0.04
            startAngle: gauge.minAngle
            endAngle: gauge.maxAngle
            lineWidth: Math.max(2, gauge.size * 0.025)
            color: Theme.disabledText
        }
        GaugeArc {
            visible: RtLogic.isNum(gauge.warnValue) && gauge.warnValue < gauge.hi
            anchors.fill: parent
            anchors.margins: gauge.size * 0.015
            startAngle: gauge.angleOf(gauge.warnValue)
            endAngle: gauge.maxAngle
            lineWidth: Math.max(2, gauge.size * 0.02)
            color: Theme.red
        }
        GaugeArc {
            objectName: "valueArc"
            anchors.fill: parent
            anchors.margins: gauge.size * 0.04
            startAngle: gauge.angleOf(0)
            endAngle: gauge.angleOf(gauge.animatedValue)
            lineWidth: Math.max(2, gauge.size * 0.025)
            color: Theme.lightText
        }

        // Minor ticks: four between two labels.
        Repeater {
            model: (gauge.labelCount + 1) * 5
            Rectangle {
                readonly property real tickValue: gauge.firstLabel - gauge.effectiveStep + index * gauge.effectiveStep / 5
                visible: index % 5 !== 0 && tickValue >= gauge.lo - 1e-9 && tickValue <= gauge.hi + 1e-9
                x: face.width / 2 - width / 2
                y: gauge.size * 0.075
                width: 1.5
                height: gauge.size * 0.03
                antialiasing: true
                color: Theme.disabledText
                transform: Rotation {
                    origin.x: 0.75
                    origin.y: face.height / 2 - gauge.size * 0.075
                    angle: gauge.angleOf(tickValue)
                }
            }
        }

        Repeater {
            model: gauge.labelCount
            Item {
                readonly property real tickValue: gauge.firstLabel + index * gauge.effectiveStep
                readonly property real a: gauge.angleOf(tickValue) * Math.PI / 180
                anchors.fill: parent
                Rectangle {
                    x: face.width / 2 - width / 2
                    y: gauge.size * 0.075
                    width: 2.5
                    height: gauge.size * 0.055
                    antialiasing: true
                    color: Theme.lightText
                    transform: Rotation {
                        origin.x: 1.25
                        origin.y: face.height / 2 - gauge.size * 0.075
                        angle: gauge.angleOf(tickValue)
                    }
                }
                Text {
                    readonly property real r: gauge.radius * 0.67
                    x: face.width / 2 + Math.sin(parent.a) * r - width / 2
                    y: face.height / 2 - Math.cos(parent.a) * r - height / 2
                    text: gauge.labelText(tickValue)
                    font.pixelSize: Math.max(7, gauge.size * 0.065)
                    color: Theme.lightText
                }
            }
        }

        Rectangle {
            id: needle
            objectName: "needle"
            x: face.width / 2 - width / 2
            y: face.height / 2 - height
            width: Math.max(2, gauge.size * 0.018)
            height: gauge.radius * 0.82
            radius: width / 2
            antialiasing: true
            color: gauge.nibColor
            transform: Rotation {
                origin.x: needle.width / 2
                origin.y: needle.height
                angle: gauge.angleOf(gauge.animatedValue)
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: gauge.size * 0.07
            height: width
            radius: width / 2
            color: gauge.nibColor
        }

        Column {
            visible: gauge.centerTextVisible
            anchors.horizontalCenter: parent.horizontalCenter
            y: face.height * 0.6
            Text {
                objectName: "valueText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: RtLogic.fixed(gauge.value, gauge.precision)
                font.pixelSize: Math.max(8, gauge.size * 0.12)
                font.bold: true
                color: Theme.lightText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: gauge.unitText.toUpperCase()
                font.pixelSize: Math.max(7, gauge.size * 0.07)
                color: Theme.lightText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: gauge.typeText
                font.pixelSize: Math.max(7, gauge.size * 0.06)
                color: Theme.normalText
            }
        }
    }
}
