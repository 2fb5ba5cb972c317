#!/usr/bin/env bash
# The plain build needs only a compiler and CMake. With GoogleTest,
# pkg-config, libvterm, Google Benchmark and nlohmann/json hidden from
# CMake:
# - configure succeeds and says in one line which Debian packages would
#   enable the tests, the benchmarks, rbear-map and rbear-list; the build
#   makes rbear, which runs, and the fuzz corpus replays (which need no
#   GoogleTest), which pass; no test is built, and no rbear-map or
#   rbear-list (they need nlohmann/json and hamlib);
# - with RBEAR_REQUIRE_TESTS=ON configure fails, naming the packages.
# With pkg-config there but no libvterm and no hamlib (no .pc file on its
# path), configure names libvterm-dev and libhamlib-dev alone and the
# program builds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" g++ cmake make

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rbear-minimal.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc)

fail() {
  echo "error: $*" >&2
  exit 1
}

# The one line of the configure output that tells what to install.
hint_of() {
  local lines
  lines=$(grep 'apt-get install' "$1" || true)
  [ "$(printf '%s' "$lines" | grep -c '')" -eq 1 ] || {
    cat "$1"
    fail "expected exactly one line naming the packages to install, got: $lines"
  }
  printf '%s\n' "$lines"
}

hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON)

echo "== configure and build with no test library"
cmake -S "$here" -B "$scratch/none" -DRBEAR_WERROR=ON "${hidden[@]}" >"$scratch/none.log" 2>&1 || {
  cat "$scratch/none.log"
  fail "configure failed without the test libraries"
}
hint=$(hint_of "$scratch/none.log")
echo "$hint"
for pkg in libgtest-dev pkg-config libvterm-dev libbenchmark-dev nlohmann-json3-dev libhamlib-dev; do
  [[ " $hint " == *" $pkg "* ]] || fail "the line does not name $pkg"
done
cmake --build "$scratch/none" -j"$jobs" >"$scratch/none-build.log" 2>&1 || {
  cat "$scratch/none-build.log"
  fail "the build failed without the test libraries"
}
"$scratch/none/rbear" --version | grep -q '^rbear [0-9]' || fail "the built rbear does not run"
[ -z "$(find "$scratch/none" -name 'test_*' -type f -perm -u+x)" ] || fail "tests were built"
[ ! -e "$scratch/none/rbear-map" ] || fail "rbear-map was built without nlohmann/json"
[ ! -e "$scratch/none/rbear-list" ] || fail "rbear-list was built without nlohmann/json and hamlib"
[ ! -e "$scratch/none/bench/bench_fields" ] || fail "the microbenchmarks were built"
(cd "$scratch/none" && ctest -j"$jobs" --output-on-failure) || fail "the fuzz replays failed"

echo "== configure requiring the tests, with no test library"
if cmake -S "$here" -B "$scratch/required" -DRBEAR_REQUIRE_TESTS=ON "${hidden[@]}" \
  >"$scratch/required.log" 2>&1; then
  fail "configure with RBEAR_REQUIRE_TESTS=ON succeeded without the test libraries"
fi
grep -q 'RBEAR_REQUIRE_TESTS is on' "$scratch/required.log" || {
  cat "$scratch/required.log"
  fail "no clear message when the required test libraries are missing"
}
for pkg in libgtest-dev pkg-config libvterm-dev libbenchmark-dev nlohmann-json3-dev libhamlib-dev; do
  grep -q "$pkg" "$scratch/required.log" || fail "the error does not name $pkg"
done
grep -A3 'CMake Error' "$scratch/required.log"

echo "== configure with pkg-config but no libvterm"
mkdir "$scratch/no-pc"
PKG_CONFIG_LIBDIR="$scratch/no-pc" PKG_CONFIG_PATH="" \
  cmake -S "$here" -B "$scratch/novterm" >"$scratch/novterm.log" 2>&1 || {
  cat "$scratch/novterm.log"
  fail "configure failed without libvterm"
}
hint=$(hint_of "$scratch/novterm.log")
echo "$hint"
[[ $hint == *"apt-get install libvterm-dev libhamlib-dev to"* ]] ||
  fail "the line should name libvterm-dev and libhamlib-dev alone"
cmake --build "$scratch/novterm" -j"$jobs" --target rbear >/dev/null || fail "no program without libvterm"

echo "the program builds with only a compiler and CMake"
