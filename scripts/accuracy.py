#!/usr/bin/env python3
"""Compares rbear's bearings and ranges with independent computations, on
rbear's own sphere and on the real, flattened earth, and prints the
comparison as the Markdown text of the README's accuracy section.

    scripts/accuracy.py [PATH-TO-RBEAR] [--check]

The sphere is rbear's, 69.041 statute miles per degree of arc, computed here
with the haversine for the range and atan2 for the initial bearing. The
earth is the WGS84 ellipsoid, computed by GeographicLib's GeodSolve (Debian
package geographiclib-tools). rbear runs on station lists of its own in a
scratch directory, without a terminal: once for the table of stations, and
once for each of 100 random home positions with 100 random stations each
(10,000 pairs more than 100 miles apart, from a fixed seed, so the figures
are the same on every run), of which the largest range difference (per
cent) and bearing difference (degrees) from the ellipsoid are reported, and
the largest bearing difference of the pairs up to 10,000 miles apart.

With --check the exit status is 1 when a station of the table further than
100 miles from home is off the sphere by more than one degree of bearing or
one mile of range (the rounding to whole degrees and miles is half of each;
nearer home the bearing is off by more, see the README), or when the
README does not hold the text printed, word for word.
"""

import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

MILES_PER_DEGREE = 69.041
METRES_PER_MILE = 1609.344
HOME = ("40.70", "74.00")  # New York; north and west positive, as in kpl1.txt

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

SEED = 20261220
RANDOM_HOMES = 100
STATIONS_PER_HOME = 100
MIN_MILES = 100.0
NEAR_MILES = 10000.0


def great_circle(home, station):
    """Range (miles) and initial bearing (degrees, 0 to 360) from home on
    rbear's sphere; positions in degrees, north and west positive."""
    lat1, lat2 = math.radians(home[0]), math.radians(station[0])
    # West positive in the files; east positive here.
    dlon = math.radians(home[1] - station[1])
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin(dlon / 2) ** 2
    angle = 2 * math.asin(min(1.0, math.sqrt(h)))
    y = math.sin(dlon) * math.cos(lat2)
    x = math.cos(lat1) * math.sin(lat2) - math.sin(lat1) * math.cos(lat2) * math.cos(dlon)
    bearing = math.degrees(math.atan2(y, x)) % 360.0
    return math.degrees(angle) * MILES_PER_DEGREE, bearing


def ellipsoid(pairs):
    """Range (miles) and initial bearing (degrees, 0 to 360) on WGS84 for
    each (home, station) pair, positions in degrees north and west positive."""
    geodsolve = shutil.which("GeodSolve")
    if geodsolve is None:
        sys.exit("GeodSolve is needed (Debian package geographiclib-tools)")
    # GeodSolve takes longitudes east positive.
    text = "".join("%r %r %r %r\n" % (h[0], -h[1], s[0], -s[1]) for h, s in pairs)
    done = subprocess.run([geodsolve, "-i", "-p", "6"], input=text, capture_output=True,
                          text=True, check=True)
    results = []
    for line in done.stdout.splitlines():
        azi1, _azi2, metres = (float(v) for v in line.split())
        results.append((metres / METRES_PER_MILE, azi1 % 360.0))
    if len(results) != len(pairs):
        sys.exit("GeodSolve gave %d results for %d pairs" % (len(results), len(pairs)))
    return results


def run_rbear(binary, scratch, home, stations):
    """The bearing and range rbear writes for each (name, lat, lon) station
    from home (lat, lon), all fields as text."""
    with open(os.path.join(scratch, "kpl1.txt"), "w", newline="") as f:
        f.write("%5s%6s\r\n" % home)
    with open(os.path.join(scratch, "kpl2.txt"), "w", newline="") as f:
        for name, lat, lon in stations:
            f.write("%-20s%5s%6s\r\n" % (name[:20], lat, lon))
    # No terminal: the screen goes to standard output as plain lines.
    done = subprocess.run([binary], cwd=scratch, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, start_new_session=True, check=False)
    if done.returncode != 0:
        sys.exit("rbear ended with status %d" % done.returncode)
    with open(os.path.join(scratch, "kpl2.txt"), "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")[:-1]
    if len(lines) != len(stations):
        sys.exit("rbear wrote %d lines for %d stations" % (len(lines), len(stations)))
    # Columns 32-34 bearing, 35-39 range.
    return [(int(line[31:34]), int(line[34:39])) for line in lines]


def field(value, width, decimals):
    """The value with as many of `decimals` as fit in `width` columns."""
    for d in range(decimals, -1, -1):
        text = "%*.*f" % (width, d, value)
        if len(text) <= width:
            return text
    raise ValueError(value)


def random_position(rng):
    """A position evenly spread over the globe, as the text of its fields."""
    lat = math.degrees(math.asin(rng.uniform(-1.0, 1.0)))
    lon = rng.uniform(-180.0, 180.0)
    return field(lat, 5, 2), field(lon, 6, 2)


def bearing_off(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def random_pairs_figures(binary, scratch):
    """Over random pairs more than MIN_MILES apart on the ellipsoid: the
    number of pairs, the largest range difference (per cent) and bearing
    difference (degrees) between rbear and the ellipsoid, the ellipsoid's
    range of the pair with that bearing difference (miles), and the largest
    bearing difference of the pairs up to NEAR_MILES apart."""
    rng = random.Random(SEED)
    pairs = []  # (ellipsoid miles, range off per cent, bearing off degrees)
    for _ in range(RANDOM_HOMES):
        home = random_position(rng)
        home_deg = (float(home[0]), float(home[1]))
        candidates = [random_position(rng) for _ in range(2 * STATIONS_PER_HOME)]
        earth = ellipsoid([(home_deg, (float(lat), float(lon))) for lat, lon in candidates])
        chosen = [(c, e) for c, e in zip(candidates, earth) if e[0] > MIN_MILES]
        chosen = chosen[:STATIONS_PER_HOME]
        if len(chosen) != STATIONS_PER_HOME:
            sys.exit("too few random stations far enough from home")
        stations = [("P%d" % i, lat, lon) for i, ((lat, lon), _) in enumerate(chosen)]
        for ((bearing, miles), (_, (e_miles, e_bearing))) in zip(
                run_rbear(binary, scratch, home, stations), chosen):
            pairs.append((e_miles, abs(miles - e_miles) / e_miles * 100.0,
                          bearing_off(bearing, e_bearing)))
    worst = max(pairs, key=lambda p: p[2])
    return (len(pairs), max(p[1] for p in pairs), worst[2], worst[0],
            max(p[2] for p in pairs if p[0] <= NEAR_MILES))


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.abspath(args[0] if args else os.path.join(here, "..", "build", "rbear"))
    with tempfile.TemporaryDirectory(prefix="rbear-accuracy.") as scratch:
        results = run_rbear(binary, scratch, HOME, STATIONS)
        pairs, worst_range, worst_bearing, worst_miles, near_bearing = random_pairs_figures(
            binary, scratch)

    home = (float(HOME[0]), float(HOME[1]))
    earth = ellipsoid([(home, (float(lat), float(lon))) for _, lat, lon in STATIONS])
    out = [
        "| station | lat | long (W+) | rbear bearing | sphere | WGS84 | rbear range | sphere | WGS84 |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    failures = []
    for (name, lat, lon), (bearing, miles), (e_miles, e_bearing) in zip(STATIONS, results, earth):
        gc_miles, gc_bearing = great_circle(home, (float(lat), float(lon)))
        out.append("| %s | %s | %s | %d | %.1f | %.1f | %d | %.1f | %.1f |" %
                   (name, lat, lon, bearing, gc_bearing, e_bearing, miles, gc_miles, e_miles))
        if gc_miles > MIN_MILES and (bearing_off(bearing, gc_bearing) > 1.0 or
                                     abs(miles - gc_miles) > 1.0):
            failures.append("%s: bearing %d for %.2f, range %d for %.2f" %
                            (name, bearing, gc_bearing, miles, gc_miles))
    out += [
        "",
        "Over %s random pairs of home and station more than %d miles apart (positions" %
        ("{:,}".format(pairs), MIN_MILES),
        "evenly spread over the globe, as they fit the fields), rbear's range differs",
        "from the WGS84 ellipsoid's by at most %.2f per cent and its bearing by at" % worst_range,
        "most %.1f degrees, the rounding to whole miles and degrees included. The" % worst_bearing,
        "bearing differs most between nearly opposite points (that pair is %s miles" %
        "{:,}".format(round(worst_miles)),
        "apart); up to %s miles apart it differs by at most %.1f degrees." %
        ("{:,}".format(round(NEAR_MILES)), near_bearing),
    ]
    text = "\n".join(out)
    print(text)
    if not check:
        return 0
    status = 0
    if failures:
        print("\n".join(["rbear differs from the great circle:"] + failures), file=sys.stderr)
        status = 1
    with open(os.path.join(here, "..", "README.md"), encoding="utf-8") as f:
        readme = f.read()
    if text + "\n" not in readme:
        print("README.md does not hold the text above: paste it into the accuracy section",
              file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
