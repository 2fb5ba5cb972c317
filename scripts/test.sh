#!/usr/bin/env bash
# Builds rbear and passes every test twice: a normal build with warnings as
# errors, and a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" g++ cmake make pkg-config libgtest-dev libvterm-dev libbenchmark-dev \
  librsvg2-bin netpbm libxml2-utils mandoc

jobs=$(nproc)
for variant in normal asan; do
  build="$here/build-test-$variant"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DRBEAR_WERROR=ON)
  [ "$variant" = asan ] && flags+=(-DRBEAR_SANITIZE=ON)
  echo "== $variant build"
  cmake -S "$here" -B "$build" "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs"
  echo "== $variant tests"
  (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
done
