#!/usr/bin/env bash
# Builds the Debian package from a Release build (build-package/) and checks
# it: the files it holds, its dependencies, the program unpacked into a
# scratch root (dpkg -x) run on the tests' worked examples without a
# terminal, and lintian with no error or warning. Prints the package's path at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" g++ cmake make pkg-config dpkg-dev lintian nlohmann-json3-dev

build="$here/build-package"
echo "== package build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRBEAR_WERROR=ON \
  -DRBEAR_TESTS=OFF -DRBEAR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/rbear_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/rbear_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
  echo "error: cpack made no single rbear_*.deb in $build" >&2
  exit 1
}
deb=${debs[0]}

fail() {
  echo "error: $deb: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rbear-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== package contents"
dpkg-deb -c "$deb"
# Every file, and nothing else, owned by root.
dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $2, $6 }' | sort >"$scratch/files"
cat >"$scratch/want" <<'EOF'
root/root ./usr/bin/rbear
root/root ./usr/bin/rbear-list
root/root ./usr/bin/rbear-map
root/root ./usr/bin/rbear-turn
root/root ./usr/share/doc/rbear/changelog.gz
root/root ./usr/share/doc/rbear/copyright
root/root ./usr/share/man/man1/rbear-list.1.gz
root/root ./usr/share/man/man1/rbear-map.1.gz
root/root ./usr/share/man/man1/rbear-turn.1.gz
root/root ./usr/share/man/man1/rbear.1.gz
EOF
diff -u "$scratch/want" "$scratch/files" || fail "not the expected files"

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "version $version, depends: $depends"
[[ $depends == *libc6* ]] || fail "the dependencies name no libc6 (dpkg-shlibdeps not run?)"
[[ $depends == *libhamlib* ]] || fail "the dependencies name no libhamlib (rbear-turn needs it)"

echo "== unpacked into a scratch root"
root="$scratch/root"
dpkg -x "$deb" "$root"
rbear="$root/usr/bin/rbear"
[ "$("$rbear" --version)" = "rbear $version" ] || fail "--version does not give rbear $version"
gzip -t "$root/usr/share/man/man1/rbear.1.gz" || fail "manual page not gzip"
zcat "$root/usr/share/man/man1/rbear.1.gz" | head -n 1 | grep -qF "\"rbear $version\"" ||
  fail "the manual page's title line does not show version $version"
zcat "$root/usr/share/doc/rbear/changelog.gz" | head -n 1 | grep -q "^rbear ($version) " ||
  fail "the changelog's latest entry is not $version"

# The program on the worked examples of the tests' fixture data
# (tests/support/fixture_data.h, one example a line in its tables
# kStationExamples and kFieldExamples: the station line and the updated line
# it gives from the home line), with an old bearing and note after the first,
# in a directory of their own. setsid: no controlling terminal, so the
# screen comes out as plain lines on standard output (also when this script
# runs on a terminal) and standard input gives the keys.
fixture="$here/tests/support/fixture_data.h"
# The station and updated lines of the table named $1, as "station|updated".
fixture_table() {
  sed -n "/^inline constexpr [A-Za-z]* $1\[\] = {\$/,/^};\$/p" "$fixture" |
    sed -n 's/^ *{"\([^"|]*\)", "\([^"|]*\)"[,}].*$/\1|\2/p'
}
fixture_table kStationExamples >"$scratch/examples"
fixture_table kFieldExamples >"$scratch/field_examples"
[ "$(grep -c '' "$scratch/examples")" -ge 5 ] || fail "no worked examples read from $fixture"
[ "$(grep -c '' "$scratch/field_examples")" -ge 1 ] || fail "no field examples read from $fixture"
home_line=$(sed -n 's/^inline constexpr char kHomeLine\[\] = "\(.*\)\\r\\n";$/\1/p' "$fixture")
count_label=$(sed -n 's/^inline constexpr char kCountLabel\[\] = "\(.*\)";$/\1/p' "$fixture")
[ -n "$home_line" ] && [ -n "$count_label" ] || fail "no home line or count label in $fixture"
run="$scratch/run"
mkdir "$run"
printf '%s\r\n' "$home_line" >"$run/kpl1.txt"
east=$(head -n 1 "$scratch/examples")
{
  cut -d'|' -f1 "$scratch/examples"
  printf '%s OLD NOTE\n' "${east#*|}"
  cut -d'|' -f1 "$scratch/field_examples"
} | sed 's/$/\r/' >"$run/kpl2.txt"
{
  cut -d'|' -f2 "$scratch/examples"
  printf '%s\n' "${east#*|}"
  cut -d'|' -f2 "$scratch/field_examples"
} | sed 's/$/\r/' >"$scratch/want.crlf"
lines=$(grep -c '' "$scratch/want.crlf")
status=0
(cd "$run" && setsid -w "$rbear" </dev/null >"$scratch/screen") || status=$?
[ "$status" -eq 0 ] || fail "the unpacked rbear ended with status $status"
if grep -q $'\e' "$scratch/screen"; then fail "escape sequences without a terminal"; fi
grep -qxF "$(printf '%s%5d' "$count_label" "$lines")" "$scratch/screen" || {
  cat "$scratch/screen"
  fail "no count of $lines records on the screen"
}
cmp "$scratch/want.crlf" "$run/kpl2.txt" || {
  diff -u "$scratch/want.crlf" "$run/kpl2.txt" | cat -A
  fail "the updated list is not the worked examples' updated lines"
}
[ "$(ls -A "$run")" = "$(printf 'kpl1.txt\nkpl2.txt')" ] || fail "files left: $(ls -A "$run")"
echo "the unpacked rbear updated the worked examples as expected"

# rbear-map from the package draws the updated list.
[ "$("$root/usr/bin/rbear-map" --version)" = "rbear-map $version" ] ||
  fail "rbear-map --version does not give rbear-map $version"
(cd "$run" && "$root/usr/bin/rbear-map" -o "$scratch/chart.svg") || fail "the unpacked rbear-map failed"
grep -q '<svg' "$scratch/chart.svg" || fail "rbear-map wrote no SVG"
[ "$(ls -A "$run")" = "$(printf 'kpl1.txt\nkpl2.txt')" ] || fail "rbear-map left files: $(ls -A "$run")"
echo "the unpacked rbear-map drew the list"

# rbear-list from the package checks and exports the updated samples.
[ "$("$root/usr/bin/rbear-list" --version)" = "rbear-list $version" ] ||
  fail "rbear-list --version does not give rbear-list $version"
# The samples hold a line the run skips: check names it and fails.
check=$(cd "$run" && "$root/usr/bin/rbear-list" check) &&
  fail "the unpacked rbear-list check found no fault in the samples"
[[ $check == kpl2.txt:*": the run skips this line" ]] ||
  fail "the unpacked rbear-list check said: $check"
(cd "$run" && "$root/usr/bin/rbear-list" export -o "$scratch/list.geojson") ||
  fail "the unpacked rbear-list export failed"
grep -q '"FeatureCollection"' "$scratch/list.geojson" || fail "rbear-list wrote no GeoJSON"
[ "$(ls -A "$run")" = "$(printf 'kpl1.txt\nkpl2.txt')" ] || fail "rbear-list left files: $(ls -A "$run")"
echo "the unpacked rbear-list checked and exported the samples"

# rbear-turn from the package turns hamlib's dummy rotator (model 1, in
# the process, from north) to a place just off the pole: a short turn.
[ "$("$root/usr/bin/rbear-turn" --version)" = "rbear-turn $version" ] ||
  fail "rbear-turn --version does not give rbear-turn $version"
turned=$(cd "$run" && "$root/usr/bin/rbear-turn" --model 1 "89.9 0" 2>&1) ||
  fail "the unpacked rbear-turn failed: $turned"
[[ $turned == *"rbear-turn: at "* ]] || fail "the unpacked rbear-turn said: $turned"
[ "$(ls -A "$run")" = "$(printf 'kpl1.txt\nkpl2.txt')" ] || fail "rbear-turn left files: $(ls -A "$run")"
echo "the unpacked rbear-turn turned the dummy rotator"

echo "== lintian"
# --fail-on warning: an error or a warning fails the check.
lintian --fail-on error,warning "$deb"
echo "lintian: no errors, no warnings"
echo "package: $deb"
