#!/usr/bin/env python3
"""Writes a realtime log of a made-up ride, in the log's own format, for screenshots and seeds.

A ride of SECONDS at RATE rows a second round a loop of about 1.6 km: it pulls away, cruises, brakes
with regeneration for the corners, warms up, and shows one short fault half-way.
Usage: make-sample-log.py OUT.csv [--seconds 600] [--rate 10] [--start 17:42:05] [--seed 1]
"""
import argparse
import math
import random

HEADER = ("ms_today;input_voltage;temp_mos_max;temp_mos_1;temp_mos_2;temp_mos_3;temp_motor;current_motor;"
          "current_in;d_axis_current;q_axis_current;erpm;duty_cycle;amp_hours_used;amp_hours_charged;"
          "watt_hours_used;watt_hours_charged;tachometer;tachometer_abs;encoder_position;fault_code;zelk_id;"
          "d_axis_voltage;q_axis_voltage;ms_today_setup;amp_hours_setup;amp_hours_charged_setup;watt_hours_setup;"
          "watt_hours_charged_setup;battery_level;battery_wh_tot;current_in_setup;current_motor_setup;"
          "speed_meters_per_sec;tacho_meters;tacho_abs_meters;num_zelks;ms_today_imu;roll;pitch;yaw;accX;accY;"
          "accZ;gyroX;gyroY;gyroZ;gnss_posTime;gnss_lat;gnss_lon;gnss_alt;gnss_gVel;gnss_vVel;gnss_hAcc;gnss_vAcc")


def g(v):
    return "%g" % v


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seconds", type=int, default=600)
    ap.add_argument("--rate", type=int, default=10)
    ap.add_argument("--start", default="17:42:05")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    h, m, s = (int(x) for x in a.start.split(":"))
    start_ms = ((h * 60 + m) * 60 + s) * 1000
    lat0, lon0 = 47.3769, 8.5417
    radius = 250.0
    dist = 0.0
    wh = whc = ah = ahc = 0.0
    t_mos = t_mot = 24.0
    lines = [HEADER]
    n = a.seconds * a.rate
    for i in range(n + 1):
        t = i / a.rate
        # Speed: a wave over the loop with stops every few minutes.
        phase = (t % 180) / 180
        target = 0 if phase > 0.93 else 9 + 5 * math.sin(t / 23 + a.seed) + 2 * math.sin(t / 7 + 2 * a.seed)
        speed = max(0.0, target)
        accel = 1.5 * math.cos(t / 7) if speed > 0 else 0
        dt = 1 / a.rate
        dist += speed * dt
        v_in = 50.4 - 0.01 * wh - (0.06 * speed + 0.4 * max(accel, 0))
        i_in = (0.8 * speed + 6 * accel) if speed > 0 else 0.0
        i_mot = i_in * 1.7
        p = v_in * i_in
        if p > 0:
            wh += p * dt / 3600
            ah += i_in * dt / 3600
        else:
            whc -= p * dt / 3600
            ahc -= i_in * dt / 3600
        t_mos += (0.02 * abs(i_in) - 0.01 * (t_mos - 24)) * dt
        t_mot += (0.03 * abs(i_mot) - 0.008 * (t_mot - 24)) * dt
        fault = 2 if abs(t - a.seconds / 2) < 1 else 0
        ms = (start_ms + int(t * 1000)) % 86400000
        ang = dist / radius
        lat = lat0 + radius * math.sin(ang) / 111195.0
        lon = lon0 + (radius - radius * math.cos(ang)) * 1.6 / (111195.0 * math.cos(math.radians(lat0)))
        rpm = speed * 60 / (0.28 * math.pi) * 7 * 4
        row = [str(ms), g(v_in), g(t_mos), g(t_mos), g(t_mos - 0.5), g(t_mos - 0.3), g(t_mot), g(i_mot), g(i_in),
               g(-0.1 * i_mot), g(i_mot), g(rpm), g(min(0.95, speed / 16)), g(ah), g(ahc), g(wh), g(whc),
               str(int(dist * 40)), str(int(dist * 40)), g(rnd.uniform(0, 360)), str(fault), "1", g(0.5), g(12 * speed / 16),
               str(ms), g(ah), g(ahc), g(wh), g(whc), g(max(0.0, 1 - wh / 500)), g(500 - wh), g(i_in), g(i_mot),
               g(speed), g(dist), g(dist), "1", str(ms), g(0.01), g(0.02 * math.sin(t / 40)), g(ang % (2 * math.pi)),
               g(accel / 9.81), g(0.01), g(1.0), g(0.1), g(0.2), g(0.3), str(ms), "%.8f" % lat, "%.8f" % lon,
               "%.8f" % (408 + 3 * math.sin(ang)), "%.8f" % speed, "%.8f" % 0.0, "%.8f" % 3.5, "%.8f" % 5.0]
        lines.append(";".join(row))
    with open(a.out, "w") as f:
        f.write(";\n".join(lines) + ";\n")


if __name__ == "__main__":
    main()
