/*
 * Holds the default scenario and the texts it refers to as raw string literals, and hands them out
 * by name. defaultScenarioJson returns the scenario document. builtinText maps the two names that
 * scenario uses to a custom-configuration XML and a hardware QML page, and returns an empty array
 * for any other name. resolveText then reports that empty array as an unknown built-in text. The
 * scenario reaches these texts only through "builtin:" references, so renaming one here means
 * renaming it in the JSON as well.
 */
#include "simulator/simscenario.h"

namespace {
// Two motor controllers on CAN ids 1 and 2 share the same motor, battery and vehicle settings.
// They differ in uuid and starting temperatures, and only id 1 carries a hardware configuration
// CRC, the lights configuration and the QML page. The BMS on id 10 matches their 12 cells, 10 Ah
// and 0.82 state of charge. Id 1 comes first, so it is the directly connected device. "sensors":
// "hall" maps to index 2 in createDevice's list, the same as foc_sensor_mode 2 in mcconf. The
// top-level "name" is never read by load. All vehicle values lie inside createDevice's clamps, so
// they are used unchanged.
const char kDefaultScenario[] = R"({
  "name": "Demo bus: a dual-motor e-scooter with a 12S battery",
  "seed": 1,
  "devices": [
    {
      "type": "motor",
      "can_id": 1,
      "firmware": { "version": "6.06", "hw_name": "60", "uuid": "3a0f5c1d2e4b6a7980c1d2e3",
                    "hw_conf_crc": 3456789012 },
      "mcconf": { "l_current_max": 30, "l_current_min": -20, "l_in_current_max": 18, "l_in_current_min": -8,
                  "l_battery_cut_start": 39.6, "l_battery_cut_end": 37.2,
                  "foc_motor_r": 0.095, "foc_motor_l": 0.00018, "foc_motor_ld_lq_diff": 0,
                  "foc_motor_flux_linkage": 0.027, "foc_sensor_mode": 2,
                  "si_motor_poles": 30, "si_gear_ratio": 1, "si_wheel_diameter": 0.254,
                  "si_battery_type": 0, "si_battery_cells": 12, "si_battery_ah": 10 },
      "battery": { "cells": 12, "capacity_ah": 10, "soc": 0.82, "resistance_per_cell": 0.012 },
      "motor": { "resistance": 0.095, "inductance": 0.00018, "ld_lq_diff": 0, "flux_linkage": 0.027,
                 "sensors": "hall" },
      "vehicle": { "mass_kg": 52, "drag_area": 0.28, "rolling_resistance": 0.012, "hill_grade": 0.04,
                   "road_length_m": 1500, "road_start_m": 200, "odometer_km": 1843.6,
                   "temp_mos": 31, "temp_motor": 38 },
      "custom_configs": [ { "definitions": "builtin:demo_lights.xml" } ],
      "qml_hw": { "source": "builtin:demo_hw.qml", "fullscreen": false }
    },
    {
      "type": "motor",
      "can_id": 2,
      "firmware": { "version": "6.06", "hw_name": "60", "uuid": "3a0f5c1d2e4b6a7980c1d2e4" },
      "mcconf": { "l_current_max": 30, "l_current_min": -20, "l_in_current_max": 18, "l_in_current_min": -8,
                  "l_battery_cut_start": 39.6, "l_battery_cut_end": 37.2,
                  "foc_motor_r": 0.095, "foc_motor_l": 0.00018, "foc_motor_ld_lq_diff": 0,
                  "foc_motor_flux_linkage": 0.027, "foc_sensor_mode": 2,
                  "si_motor_poles": 30, "si_gear_ratio": 1, "si_wheel_diameter": 0.254,
                  "si_battery_type": 0, "si_battery_cells": 12, "si_battery_ah": 10 },
      "battery": { "cells": 12, "capacity_ah": 10, "soc": 0.82, "resistance_per_cell": 0.012 },
      "motor": { "resistance": 0.095, "inductance": 0.00018, "ld_lq_diff": 0, "flux_linkage": 0.027,
                 "sensors": "hall" },
      "vehicle": { "mass_kg": 52, "drag_area": 0.28, "rolling_resistance": 0.012, "hill_grade": 0.04,
                   "road_length_m": 1500, "road_start_m": 200, "odometer_km": 1843.6,
                   "temp_mos": 30, "temp_motor": 37 }
    },
    {
      "type": "bms",
      "can_id": 10,
      "cells": 12,
      "capacity_ah": 10,
      "soc": 0.82,
      "firmware": { "version": "6.06", "hw_name": "BMS", "hw_type": 1, "uuid": "3a0f5c1d2e4b6a7980c1d2f0" }
    }
  ]
}
)";

// A small custom configuration: a light controller that sits behind the first motor controller.
const char kDemoLightsXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigParams>
    <Params>
        <hw_name>
            <longName>Demo Lights</longName>
            <type>3</type>
            <transmittable>0</transmittable>
            <description>Light controller of the demo bus.</description>
            <cDefine>HW_NAME</cDefine>
            <valString>Demo Lights</valString>
            <maxLen>20</maxLen>
        </hw_name>
        <light_mode>
            <longName>Light Mode</longName>
            <type>4</type>
            <transmittable>1</transmittable>
            <description>What the lights do.</description>
            <cDefine>LIGHT_MODE</cDefine>
            <valInt>1</valInt>
            <enumNames>Off</enumNames>
            <enumNames>On</enumNames>
            <enumNames>Blink</enumNames>
        </light_mode>
        <brightness>
            <longName>Brightness</longName>
            <type>1</type>
            <transmittable>1</transmittable>
            <description>Light output as a share of full power.</description>
            <cDefine>LIGHT_BRIGHTNESS</cDefine>
            <editorDecimalsDouble>1</editorDecimalsDouble>
            <editorScale>100</editorScale>
            <editAsPercentage>1</editAsPercentage>
            <maxDouble>1</maxDouble>
            <minDouble>0</minDouble>
            <showDisplay>1</showDisplay>
            <stepDouble>0.01</stepDouble>
            <valDouble>0.8</valDouble>
            <vTxDoubleScale>1000</vTxDoubleScale>
            <suffix>%</suffix>
            <vTx>8</vTx>
        </brightness>
        <blink_hz>
            <longName>Blink Rate</longName>
            <type>1</type>
            <transmittable>1</transmittable>
            <description>Blinks per second in blink mode.</description>
            <cDefine>LIGHT_BLINK_HZ</cDefine>
            <editorDecimalsDouble>1</editorDecimalsDouble>
            <editorScale>1</editorScale>
            <editAsPercentage>0</editAsPercentage>
            <maxDouble>10</maxDouble>
            <minDouble>0.1</minDouble>
            <showDisplay>0</showDisplay>
            <stepDouble>0.1</stepDouble>
            <valDouble>2</valDouble>
            <vTxDoubleScale>1</vTxDoubleScale>
            <suffix>Hz</suffix>
            <vTx>9</vTx>
        </blink_hz>
        <led_count>
            <longName>LED Count</longName>
            <type>2</type>
            <transmittable>1</transmittable>
            <description>Number of LEDs on the strip.</description>
            <cDefine>LIGHT_LED_COUNT</cDefine>
            <editorScale>1</editorScale>
            <editAsPercentage>0</editAsPercentage>
            <maxInt>300</maxInt>
            <minInt>1</minInt>
            <showDisplay>0</showDisplay>
            <stepInt>1</stepInt>
            <valInt>60</valInt>
            <suffix></suffix>
            <vTx>3</vTx>
        </led_count>
        <brake_light>
            <longName>Brake Light</longName>
            <type>5</type>
            <transmittable>1</transmittable>
            <description>Light up fully while braking.</description>
            <cDefine>LIGHT_BRAKE</cDefine>
            <valInt>1</valInt>
        </brake_light>
    </Params>
    <SerOrder>
        <ser>light_mode</ser>
        <ser>brightness</ser>
        <ser>blink_hz</ser>
        <ser>led_count</ser>
        <ser>brake_light</ser>
    </SerOrder>
    <Grouping>
        <group>
            <groupName>Lights</groupName>
            <subgroup>
                <subgroupName>General</subgroupName>
                <subgroupParams>
                    <param>light_mode</param>
                    <param>brightness</param>
                    <param>blink_hz</param>
                    <param>led_count</param>
                    <param>brake_light</param>
                </subgroupParams>
            </subgroup>
        </group>
    </Grouping>
</ConfigParams>
)";

// The page shown for the first controller, loaded through setQmlHw with fullscreen off. It is
// static: a bold title and a wrapped paragraph in a column, with an empty Item taking up the
// remaining height. It arrives through a "builtin:" reference, so resolveText's inline-or-path
// test never sees it.
const char kDemoHwQml[] = R"(import QtQuick 2.7
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3

Item {
    id: mainItem
    anchors.fill: parent
    anchors.margins: 10

    ColumnLayout {
        anchors.fill: parent

        Label {
            Layout.fillWidth: true
            text: "Demo bus"
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "This page comes from the simulated controller. Two motor controllers and a BMS share its CAN bus; the lights have their own configuration page."
        }

        Item { Layout.fillHeight: true }
    }
}
)";
} // namespace

// Copies the literal up to its terminating null, so each call returns a separate array.
QByteArray SimScenario::defaultScenarioJson() { return QByteArray(kDefaultScenario); }

// resolveText has already stripped the "builtin:" prefix, so names are compared without it,
// exactly and case-sensitively.
QByteArray SimScenario::builtinText(const QString &name)
{
    // Referred to by the first controller's custom_configs entry. createDevice fails that device
    // if this text does not give a loadable configuration.
    if (name == QLatin1String("demo_lights.xml")) {
        return QByteArray(kDemoLightsXml);
    }
    // Referred to by the first controller's qml_hw entry.
    if (name == QLatin1String("demo_hw.qml")) {
        return QByteArray(kDemoHwQml);
    }
    // An empty array is the not-found signal. Neither built-in text is empty, so this signal
    // cannot be confused with a real text.
    return QByteArray();
}
