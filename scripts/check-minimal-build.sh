#!/usr/bin/env bash
# The plain build needs only a compiler and CMake. With GoogleTest,
# pkg-config, libvterm, Google Benchmark and nlohmann/json hidden from
# CMake:
# - configure succeeds and says in one line which Debian packages would
#   enable the tests, the benchmarks, rbear-map and rbear-list; the build
#   makes rbear, which runs, and the fuzz corpus replays (which need no
#   GoogleTest), which pass; no test is built, and no rbear-map or
#   rbear-list (they need nlohmann/json);
# - with RBEAR_REQUIRE_TESTS=ON configure fails, naming the packages.
# With pkg-config there but no libvterm (no .pc file on its path),
# configure names libvterm-dev alone and the program builds.
# The README's by-hand recipe, with what its apt-get line installs (the
# compiler, CMake and nlohmann/json, no test library): the programs
# build, and `cmake --install` installs exactly what the README says it does.
# CONTRIBUTING's recipe for a new test, copied as written into a copy of
# the tree: it builds against the libraries it names and passes.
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
for pkg in libgtest-dev pkg-config libvterm-dev libbenchmark-dev nlohmann-json3-dev; do
  [[ " $hint " == *" $pkg "* ]] || fail "the line does not name $pkg"
done
[[ " $hint " != *" libhamlib-dev "* ]] ||
  fail "the line names libhamlib-dev, which only rbear-turn needs, and it is not built without rbear-list"
cmake --build "$scratch/none" -j"$jobs" >"$scratch/none-build.log" 2>&1 || {
  cat "$scratch/none-build.log"
  fail "the build failed without the test libraries"
}
"$scratch/none/rbear" --version | grep -q '^rbear [0-9]' || fail "the built rbear does not run"
[ -z "$(find "$scratch/none" -name 'test_*' -type f -perm -u+x)" ] || fail "tests were built"
[ ! -e "$scratch/none/rbear-map" ] || fail "rbear-map was built without nlohmann/json"
[ ! -e "$scratch/none/rbear-list" ] || fail "rbear-list was built without nlohmann/json"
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
for pkg in libgtest-dev pkg-config libvterm-dev libbenchmark-dev nlohmann-json3-dev; do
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
[[ $hint == *"apt-get install libvterm-dev to"* ]] ||
  fail "the line should name libvterm-dev alone"
cmake --build "$scratch/novterm" -j"$jobs" --target rbear >/dev/null || fail "no program without libvterm"

echo "== the README's by-hand recipe, with the packages its apt-get line installs"
"$here/scripts/deps.sh" pkg-config nlohmann-json3-dev libhamlib-dev
# Without GoogleTest no test is built, whatever pkg-config finds.
test_libraries=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
cmake -S "$here" -B "$scratch/recipe" -DCMAKE_BUILD_TYPE=Release -DRBEAR_WERROR=ON \
  "${test_libraries[@]}" >"$scratch/recipe.log" 2>&1 || {
  cat "$scratch/recipe.log"
  fail "the recipe's configure failed"
}
hint=$(hint_of "$scratch/recipe.log")
for pkg in nlohmann-json3-dev libhamlib-dev; do
  [[ " $hint " != *" $pkg "* ]] || fail "the recipe should not need $pkg: $hint"
done
cmake --build "$scratch/recipe" -j"$jobs" >"$scratch/recipe-build.log" 2>&1 || {
  cat "$scratch/recipe-build.log"
  fail "the recipe's build failed"
}
[ -f "$scratch/recipe/doc/rbear.1" ] || fail "no build/doc/rbear.1 for man to show"
# What the README says `cmake --install build` puts into /usr/local.
cmake --install "$scratch/recipe" --prefix "$scratch/usr-local" >/dev/null
(cd "$scratch/usr-local" && find . -type f | sort) >"$scratch/installed"
cat >"$scratch/promised" <<'EOF'
./bin/rbear
./bin/rbear-list
./bin/rbear-map
./bin/rbear-turn
./share/doc/rbear/changelog.gz
./share/doc/rbear/copyright
./share/man/man1/rbear-list.1.gz
./share/man/man1/rbear-map.1.gz
./share/man/man1/rbear-turn.1.gz
./share/man/man1/rbear.1.gz
EOF
diff -u "$scratch/promised" "$scratch/installed" || fail "cmake --install installs other files"
for program in rbear-map rbear-list rbear-turn; do
  "$scratch/usr-local/bin/$program" --version | grep -q "^$program [0-9]" ||
    fail "the installed $program does not run"
done

echo "== CONTRIBUTING's recipe for a new test, as written"
"$here/scripts/deps.sh" libgtest-dev pkg-config libvterm-dev
tree="$scratch/tree"
mkdir "$tree"
tar -C "$here" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
# The section's two code blocks: the test file, then its registration.
awk -v out="$tree/recipe" '
  /^### Adding a test/ { on = 1; next }
  on && /^#/ { exit }
  on && /^    / { if (!inside) { ++block; inside = 1 } print substr($0, 5) > (out block); next }
  on && inside && /^$/ { print "" > (out block); next }
  on { inside = 0 }
' "$here/CONTRIBUTING.md"
[ -s "$tree/recipe1" ] && [ -s "$tree/recipe2" ] && [ ! -e "$tree/recipe3" ] ||
  fail "CONTRIBUTING.md's 'Adding a test' has not the two code blocks this check reads"
sed 's/NAME/recipe_example/g' "$tree/recipe1" >"$tree/tests/test_recipe_example.cpp"
sed 's/NAME/recipe_example/g' "$tree/recipe2" >>"$tree/tests/CMakeLists.txt"
cmake -S "$tree" -B "$scratch/recipe-test" -DRBEAR_WERROR=ON -DRBEAR_BENCH=OFF \
  >"$scratch/recipe-test.log" 2>&1 || {
  cat "$scratch/recipe-test.log"
  fail "configure failed with CONTRIBUTING's new test"
}
cmake --build "$scratch/recipe-test" -j"$jobs" --target test_recipe_example \
  >"$scratch/recipe-test-build.log" 2>&1 || {
  cat "$scratch/recipe-test-build.log"
  fail "CONTRIBUTING's new test does not build as written"
}
"$scratch/recipe-test/tests/test_recipe_example" || fail "CONTRIBUTING's new test fails"

echo "the program builds with only a compiler and CMake, and the recipes hold"
