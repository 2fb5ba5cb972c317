#!/usr/bin/env bash
# The static checks (scripts/check.sh: formatting, clang-tidy, layers), then
# builds rbear and passes every test twice: a normal build with warnings as
# errors, and a build under AddressSanitizer and UndefinedBehaviorSanitizer;
# then a Debug build with warnings as errors (built, not tested); then the tests of the worker pool and the runs that use it once more under
# ThreadSanitizer.
# Both require the test and benchmark libraries (a missing one stops the
# configure with the packages to install). Then: the manual page passes
# mandoc's lint without a message, the results agree with an independent
# great-circle computation and the README's accuracy section holds the
# figures measured against the WGS84 ellipsoid, the program builds with only a compiler and
# CMake, and the Debian package builds, installs into a scratch root, runs
# and passes lintian.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" g++ cmake make pkg-config libgtest-dev libvterm-dev libbenchmark-dev \
  mandoc python3 dpkg-dev lintian librsvg2-bin netpbm libxml2-utils geographiclib-tools \
  nlohmann-json3-dev libhamlib-dev libhamlib-utils gdal-bin chromium e2fsprogs btrfs-progs \
  mount hamradio-files
"$here/scripts/check.sh"

jobs=$(nproc)
for variant in normal asan; do
  build="$here/build-test-$variant"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DRBEAR_WERROR=ON -DRBEAR_REQUIRE_TESTS=ON)
  [ "$variant" = asan ] && flags+=(-DRBEAR_SANITIZE=ON)
  echo "== $variant build"
  cmake -S "$here" -B "$build" "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs"
  echo "== $variant tests"
  (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
done

# A Debug build with warnings as errors: without optimisation the compiler
# warns of other things (format truncation, say) than in the builds above.
# Built only: its tests are those of the normal build.
build="$here/build-test-debug"
echo "== debug build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRBEAR_WERROR=ON \
  -DRBEAR_REQUIRE_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"

# ThreadSanitizer: the pool's own tests, and the program (which runs the
# pool) against the build without its fast paths.
build="$here/build-test-tsan"
echo "== tsan build (the worker pool and the runs that use it)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRBEAR_WERROR=ON \
  -DRBEAR_REQUIRE_TESTS=ON -DRBEAR_TSAN=ON >/dev/null
cmake --build "$build" -j"$jobs" --target test_pool test_e2e_fast_paths
echo "== tsan tests"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600 -R '^(UpdatePool|FastPaths)\.')

echo "== manual pages (mandoc -Tlint)"
lint=$(mandoc -Tlint -Wstyle "$here"/build-test-normal/doc/*.1 2>&1) || true
if [ -n "$lint" ]; then
  echo "$lint" >&2
  echo "error: mandoc -Tlint found the above in the manual pages" >&2
  exit 1
fi
echo "no message"

echo "== accuracy against an independent great-circle computation"
python3 "$here/scripts/accuracy.py" "$here/build-test-normal/rbear" --check

echo "== build with only a compiler and CMake"
"$here/scripts/check-minimal-build.sh"

"$here/scripts/package.sh"
