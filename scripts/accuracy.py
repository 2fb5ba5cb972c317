#!/usr/bin/env python3
"""Compares rbear's bearings and ranges with an independent great-circle
computation (haversine for the range, atan2 for the initial bearing) and
prints the comparison as a Markdown table, the one in the README.

    scripts/accuracy.py [PATH-TO-RBEAR] [--check]

rbear runs on a station list of its own in a scratch directory, without a
terminal. The sphere is rbear's: 69.041 statute miles per degree of arc.
With --check the exit status is 1 when a station further than 100 miles
from home is off by more than one degree of bearing or one mile of range
(the rounding to whole degrees and miles is half of each; nearer home the
bearing is off by more, see the README).
"""

import math
import os
import subprocess
import sys
import tempfile

MILES_PER_DEGREE = 69.041
HOME = (40.70, 74.00)  # New York; north and west positive, as in kpl1.txt

# (name, latitude, longitude), north and west positive; the fields as they
# go into the list, so each fits its 5 or 6 columns.
STATIONS = [
    ("0.01 deg north", "40.71", "74.00"),
    ("0.01 deg east", "40.70", "73.99"),
    ("0.1 deg north", "40.80", "74.00"),
    ("1 deg north", "41.70", "74.00"),
    ("10 deg north", "50.70", "74.00"),
    ("just west of north", "60.00", "74.10"),
    ("London", "51.50", "0.12"),
    ("Los Angeles", "34.05", "118.25"),
    ("Tokyo", "35.70", "-139.7"),
    ("Reykjavik", "64.15", "21.94"),
    ("Cape Town", "-33.9", "-18.42"),
    ("Santiago", "-33.4", "70.67"),
    ("Auckland", "-36.9", "-174.8"),
]


def great_circle(home, station):
    """Range (miles) and initial bearing (degrees, 0 to 360) from home."""
    lat1, lat2 = math.radians(home[0]), math.radians(station[0])
    # West positive in the files; east positive here.
    dlon = math.radians(home[1] - station[1])
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin(dlon / 2) ** 2
    angle = 2 * math.asin(min(1.0, math.sqrt(h)))
    y = math.sin(dlon) * math.cos(lat2)
    x = math.cos(lat1) * math.sin(lat2) - math.sin(lat1) * math.cos(lat2) * math.cos(dlon)
    bearing = math.degrees(math.atan2(y, x)) % 360.0
    return math.degrees(angle) * MILES_PER_DEGREE, bearing


def run_rbear(binary):
    """The bearing and range rbear writes for every station."""
    with tempfile.TemporaryDirectory(prefix="rbear-accuracy.") as scratch:
        with open(os.path.join(scratch, "kpl1.txt"), "w", newline="") as f:
            f.write("%5.2f%6.2f\r\n" % HOME)
        with open(os.path.join(scratch, "kpl2.txt"), "w", newline="") as f:
            for name, lat, lon in STATIONS:
                f.write("%-20s%5s%6s\r\n" % (name[:20], lat, lon))
        # No terminal: the screen goes to standard output as plain lines.
        done = subprocess.run([binary], cwd=scratch, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, start_new_session=True)
        if done.returncode != 0:
            sys.exit("rbear ended with status %d" % done.returncode)
        with open(os.path.join(scratch, "kpl2.txt"), "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")[:-1]
    if len(lines) != len(STATIONS):
        sys.exit("rbear wrote %d lines for %d stations" % (len(lines), len(STATIONS)))
    # Columns 32-34 bearing, 35-39 range (all ranges here are below 10000,
    # so the two fields do not touch).
    return [(int(line[31:34]), int(line[34:39])) for line in lines]


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.abspath(args[0] if args else os.path.join(here, "..", "build", "rbear"))
    results = run_rbear(binary)

    print("| station | lat | long (W+) | rbear bearing | great circle | rbear range | great circle |")
    print("|---|---|---|---|---|---|---|")
    failures = []
    for (name, lat, lon), (bearing, miles) in zip(STATIONS, results):
        gc_miles, gc_bearing = great_circle(HOME, (float(lat), float(lon)))
        off = abs((bearing - gc_bearing + 180.0) % 360.0 - 180.0)
        print("| %s | %s | %s | %d | %.1f | %d | %.1f |" % (name, lat, lon, bearing, gc_bearing,
                                                           miles, gc_miles))
        if gc_miles > 100 and (off > 1.0 or abs(miles - gc_miles) > 1.0):
            failures.append("%s: bearing %d for %.2f, range %d for %.2f" %
                            (name, bearing, gc_bearing, miles, gc_miles))
    if check and failures:
        print("\n".join(["rbear differs from the great circle:"] + failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
