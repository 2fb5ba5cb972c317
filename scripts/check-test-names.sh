#!/usr/bin/env bash
# Every parameterised case of the given GoogleTest executables has a name:
# an INSTANTIATE_TEST_SUITE_P without a name generator gives its cases the
# numbers 0, 1, ... which say nothing of the case, move when a case is
# added, and cannot be told apart by ctest -R. Run by ctest on every test
# executable of the build (tests/CMakeLists.txt).
set -euo pipefail
status=0
for exe in "$@"; do
  # --gtest_list_tests: a suite's line ("Prefix/Suite."), then its tests,
  # indented; a parameterised one is "Test/NAME", a comment after it.
  listed=$("$exe" --gtest_list_tests) || {
    echo "$exe: cannot list its tests"
    status=1
    continue
  }
  unnamed=$(awk '
    /^[^ ]/ { suite = $1 }
    /^  / && $1 ~ /\/[0-9]+$/ { print suite $1 }
  ' <<<"$listed")
  if [ -n "$unnamed" ]; then
    echo "$(basename "$exe"): parameterised cases without a name generator:"
    echo "$unnamed"
    status=1
  fi
done
exit "$status"
