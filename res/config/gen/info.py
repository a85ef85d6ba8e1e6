"""Information texts (info.xml) and firmware notes (fw.xml).

The texts are rich text; the tool shows them in help dialogs and in the
introduction wizard. fw_version is filled per directory with the versions that
directory serves.
"""

from model import E, T, ConfigDef


def _info_params(versions):
    fw = E("fw_version", "Firmware Version", 0, versions,
           "Firmware versions that these parameter definitions describe.", serialized=False)
    return [
        fw,
        T("help_foc_detect", "FOC Detection",
          "<p>Measures the electrical properties of the motor so that field oriented control "
          "can run it.</p>"
          "<ul><li><b>Detect R&amp;L</b> measures resistance and inductance. The motor makes "
          "noise but does not turn.</li>"
          "<li><b>Detect λ</b> spins the motor without load and measures the flux linkage. "
          "Run it after R and L.</li></ul>"
          "<p>Current <b>I</b> should be high enough to turn the motor reliably, usually a third "
          "of the motor current limit. If the motor stutters during the flux measurement, raise "
          "the current or lower the speed <b>ω</b>. <b>D</b> is the duty cycle used to keep the "
          "motor turning, and <b>T</b> the time constant from which the current controller "
          "gains are computed.</p>"
          "<p>Press <b>Apply &amp; Close</b> to copy the results into the motor configuration, "
          "then write the configuration.</p>"),
        T("help_bldc_detect", "BLDC Detection",
          "<p>Spins the motor and measures the values BLDC commutation needs: the back-EMF "
          "coupling and the integrator limit. If hall sensors are connected, their table is "
          "detected as well.</p>"
          "<p><b>I</b> is the current used to spin the motor up, <b>D</b> the duty cycle at "
          "which the measurement runs and <b>ω</b> the smallest speed to reach. The motor must "
          "turn freely. If the result is rejected, try a little more current.</p>"),
        T("help_foc_hall_detect", "FOC Hall Sensor Detection",
          "<p>Slowly turns the motor through one electrical revolution with the given current "
          "and records the angle at which every hall sensor code appears.</p>"
          "<p>Measure the motor parameters first. The motor must be able to turn freely; a "
          "current that is too low can leave the table incomplete. Apply the table and write "
          "the configuration afterwards.</p>"),
        T("help_foc_encoder_detect", "FOC Encoder Detection",
          "<p>Finds how the encoder is mounted relative to the magnets: the angle offset, the "
          "ratio of electrical to encoder turns and the counting direction.</p>"
          "<p>Select the encoder type in the general settings before running it, and let the "
          "motor turn freely. The ratio is normally the number of pole pairs.</p>"),
        T("help_nrf_pair", "Radio Remote Pairing",
          "<p>Pairing gives the remote and this controller a shared random radio address, so "
          "that other remotes nearby cannot take over.</p>"
          "<p>Start pairing here, then switch the remote on (or start its pairing mode) within "
          "the time shown. The controller keeps the address in its input configuration.</p>"),
        T("help_rt_logging", "Realtime Data Logging",
          "<p>Writes the realtime data of the connected controller to a CSV file on the phone, "
          "one line per sample, together with the phone's position when it is allowed to "
          "use it.</p>"
          "<p>Choose the directory before starting. Each log gets a file name with the date "
          "and time it started. Logging continues while the app is in the background only as "
          "long as the phone lets it run.</p>"),
        T("app_ppm_mapping_help", "PPM Mapping",
          "<p>Teaches the controller the pulse lengths of your receiver.</p>"
          "<ol><li>Press <b>Reset</b>.</li>"
          "<li>Move the throttle to full brake or reverse, then to full throttle.</li>"
          "<li>Let the throttle go back to neutral.</li>"
          "<li>Press <b>Apply and Write</b>.</li></ol>"
          "<p>The values are only accepted when the range between minimum and maximum is large "
          "enough to be a real throttle movement.</p>"),
        T("app_adc_mapping_help", "ADC Mapping",
          "<p>Teaches the controller the voltages of your throttle and brake.</p>"
          "<ol><li>Press <b>Reset</b>.</li>"
          "<li>Move the throttle and the brake through their full range.</li>"
          "<li>Release both.</li>"
          "<li>Press <b>Apply and Write</b>.</li></ol>"),
        T("wizard_startup_intro", "Welcome",
          "<p>Welcome to <b>ZELK Tool</b>, the app for setting up and watching your motor "
          "controllers.</p>"
          "<p>This short introduction explains how the app is meant to be used and what you "
          "agree to when you use it. Afterwards you can connect to a controller over Bluetooth "
          "or the network and run the setup wizards.</p>"),
        T("wizard_startup_usage", "Using ZELK Tool",
          "<p>Most setups only need the wizards on the start page: the motor wizard detects "
          "your motors, the input wizard sets up your remote or throttle.</p>"
          "<p>The configuration pages give access to every parameter. Changing values you do "
          "not understand can damage the controller, the motor or the battery, and can make a "
          "vehicle behave unexpectedly. Every parameter has a <b>Help</b> button; read it "
          "before changing a value, and test changes at low speed in a safe place.</p>"
          "<p>Keep a backup of your configuration before larger changes.</p>"),
        T("wizard_startup_warranty", "No Warranty",
          "<p>ZELK Tool is provided as it is, without any warranty. You use it, and the "
          "settings you make with it, at your own risk.</p>"
          "<p>Electric vehicles and motor drives can hurt people and destroy property when "
          "they are set up wrongly. Make sure that your setup is safe, that limits match your "
          "hardware, and that the local rules for your vehicle are followed.</p>"),
        T("wizard_startup_conclusion", "Ready",
          "<p>That is all. Connect to a controller from the start page and run the motor "
          "setup wizard to begin.</p>"
          "<p>You can read the help texts again at any time from the help buttons.</p>"),
        T("gpl_text", "License",
          "<p>ZELK Tool is free software: you may share and modify it under the terms of the "
          "GNU General Public License, version 3 or (at your choice) any later version.</p>"
          "<p>It comes without any warranty, not even the implied warranty of fitness for a "
          "particular purpose. The full license text is available at "
          "<a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">"
          "https://www.gnu.org/licenses/gpl-3.0.html</a>.</p>"),
        T("ios_license_text", "License",
          "<p>This build of ZELK Tool is distributed through the platform's app store under "
          "the store's standard terms of use.</p>"
          "<p>It comes without any warranty. The source code of ZELK Tool is available from "
          "the project under the GNU General Public License, version 3.</p>"),
    ]


def build_info(versions):
    cfg = ConfigDef(_info_params(versions), None, "INFO_")
    cfg.ser_order = []
    return cfg


# Firmware releases with a problem the user should know about when connecting.
FW_NOTES = [
    ("3.63",
     "<p><b>Firmware 3.63 has a known problem.</b></p>"
     "<p>On this version, writing the motor configuration while the motor turns can reset "
     "the hall sensor table. Stop the motor before writing, and update the firmware from the "
     "firmware page as soon as you can.</p>"),
    ("4.00",
     "<p><b>Firmware 4.00 has a known problem.</b></p>"
     "<p>On some hardware this version reports wrong battery currents at high switching "
     "frequencies, which makes battery current limits unreliable. Update the firmware from "
     "the firmware page before riding.</p>"),
    ("5.01",
     "<p><b>Firmware 5.01 has a known problem.</b></p>"
     "<p>Traction control over CAN can react to stale speed values on this version. Leave "
     "traction control off or update the firmware.</p>"),
]


def build_fw():
    params = [T("fw_" + version, "Firmware %s Known Issues" % version, text)
              for version, text in FW_NOTES]
    cfg = ConfigDef(params, None, "FW_")
    cfg.ser_order = []
    return cfg
