#!/usr/bin/env bash
# Checks the include graph of src/: every include points to the file's own
# layer or one below it (doc/design.md), and no file includes itself through
# others (an include cycle). Prints what is wrong and fails; prints nothing when all is well.
set -euo pipefail
cd "$(dirname "$0")/../src"

# The layers each folder may include, itself among them; "generated" is a
# header made in the build tree (rbear_version.h).
declare -A allowed=(
  [text]="text"
  [platform]="text platform"
  [station]="text station"
  [pool]="text station pool"
  [run]="text platform station pool run generated"
  [map]="text platform station map generated"
)

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in */*.h */*.cpp; do
  layer=${file%%/*}
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "$file: folder '$layer' is not a known layer (add it to scripts/check-layers.sh and doc/design.md)"
    status=1
    continue
  fi
  while IFS= read -r target; do
    to_layer=${target%%/*}
    # A header without a folder is generated in the build tree (the version).
    [ "$to_layer" = "$target" ] && to_layer=generated
    case " ${allowed[$layer]} " in
      *" $to_layer "*) ;;
      *)
        echo "$file includes $target: layer '$layer' may include only: ${allowed[$layer]}"
        status=1
        ;;
    esac
    echo "$target $file" >>"$edges"
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

# tsort reports every cycle on standard error.
if ! awk '$1 != $2' "$edges" | tsort >/dev/null 2>"$edges.err"; then
  echo "include cycle:"
  cat "$edges.err"
  status=1
fi
rm -f "$edges.err"
exit "$status"
