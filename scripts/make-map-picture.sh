#!/usr/bin/env bash
# Makes doc/rbear-map-samples.png, the README's picture: rbear-map's chart of
# the shipped samples (in a scratch copy; samples/ stays as it is), rendered
# by rsvg-convert at its own size.
#
#   scripts/make-map-picture.sh
#
# Installs what it needs through scripts/deps.sh and builds rbear-map in
# build-picture/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" g++ cmake make pkg-config nlohmann-json3-dev librsvg2-bin \
  fonts-dejavu-core

build="$here/build-picture"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRBEAR_TESTS=OFF -DRBEAR_BENCH=OFF \
  >/dev/null
cmake --build "$build" -j"$(nproc)" --target rbear-map >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/samples/kpl1.txt" "$here/samples/kpl2.txt" "$work/"
(cd "$work" && "$build/rbear-map")
rsvg-convert -f png -o "$here/doc/rbear-map-samples.png" "$work/kpl2.svg"
echo "wrote doc/rbear-map-samples.png"
