#!/usr/bin/env bash
# Checks the include graph of src/ against the layer list src/layers.txt:
# every include points to the file's own layer or one it lists, and no file
# includes itself through others (an include cycle). Prints what is wrong
# and fails; prints nothing when all is well.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=()
while read -r layer below; do
  case "$layer" in '' | '#'*) continue ;; esac
  allowed[$layer]="$layer $below"
done <layers.txt

# layer_of PATH: the longest listed folder that holds PATH ("" when none).
layer_of() {
  local dir=${1%/*} best=""
  [ "$dir" = "$1" ] && dir=""
  while [ -n "$dir" ]; do
    if [ -n "${allowed[$dir]+set}" ]; then
      best=$dir
      break
    fi
    [ "${dir%/*}" = "$dir" ] && break
    dir=${dir%/*}
  done
  echo "$best"
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges" "$edges.err"' EXIT
while IFS= read -r file; do
  layer=$(layer_of "$file")
  if [ -z "$layer" ]; then
    echo "$file: folder '${file%/*}' is not a known layer (add it to src/layers.txt and doc/design.md)"
    status=1
    continue
  fi
  while IFS= read -r target; do
    # A header without a folder is generated in the build tree (the version).
    if [ "${target%/*}" = "$target" ]; then
      to_layer=generated
    else
      to_layer=$(layer_of "$target")
    fi
    ok=0
    for may in ${allowed[$layer]}; do
      case "$to_layer" in "$may" | "$may"/*) ok=1 ;; esac
    done
    if [ "$ok" -eq 0 ]; then
      echo "$file includes $target: layer '$layer' may include only: ${allowed[$layer]}"
      status=1
    fi
    echo "$target $file" >>"$edges"
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)

# tsort reports every cycle on standard error.
if ! awk '$1 != $2' "$edges" | tsort >/dev/null 2>"$edges.err"; then
  echo "include cycle:"
  cat "$edges.err"
  status=1
fi
exit "$status"
