#!/usr/bin/env bash
# Builds rbear in build-demo/ (a directory of its own: build/ is left to the
# README's by-hand build) and runs it on the shipped sample files, in a
# scratch copy so the samples stay as they are, then shows the updated
# station list. The scratch directory is removed when the script ends,
# however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" g++ cmake make

build="$here/build-demo"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRBEAR_TESTS=OFF -DRBEAR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target rbear >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rbear-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$here/samples/kpl1.txt" "$here/samples/kpl2.txt" "$scratch/"
status=0
# rbear clears the screen and leaves the cursor after its last text.
(cd "$scratch" && "$build/rbear") || status=$?
echo
echo
echo "rbear exited with status $status."
echo "Home position (kpl1.txt):"
sed 's/^/    /' "$scratch/kpl1.txt"
echo "Station list before the run (samples/kpl2.txt):"
sed 's/^/    /' "$here/samples/kpl2.txt"
echo "Station list after the run (columns 32-34 bearing, 35-39 range in miles):"
tr -d '\r' < "$scratch/kpl2.txt" | sed 's/^/    /'
exit "$status"
