#!/usr/bin/env bash
# Static checks, each of which fails the build: the sources formatted as
# .clang-format says, clang-tidy's checks (.clang-tidy) on the program's
# sources, the layers of src/ (scripts/check-layers.sh, from src/layers.txt),
# and no source file in src/ over 500 lines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/deps.sh" clang-format clang-tidy cmake g++ make

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
echo "== clang-format"
clang-format --dry-run --Werror "${sources[@]}"

echo "== layers"
./scripts/check-layers.sh

echo "== file sizes"
status=0
while IFS= read -r file; do
  lines=$(wc -l <"$file")
  if [ "$lines" -gt 500 ]; then
    echo "$file: $lines lines (at most 500: split it by concern)"
    status=1
  fi
done < <(git ls-files src)
[ "$status" -eq 0 ]

echo "== clang-tidy"
build="$here/build-tidy"
cmake -S "$here" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DRBEAR_TESTS=OFF \
  -DRBEAR_BENCH=OFF -DRBEAR_LTO=OFF >/dev/null
run-clang-tidy -quiet -p "$build" -j"$(nproc)" "$here/src/" >"$build/tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/tidy.log" | sort -u
  echo "clang-tidy found the problems above (full output: $build/tidy.log)"
  exit 1
}
echo "static checks passed"
