#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing:
# as root directly, else through sudo; says clearly when neither works.
set -euo pipefail

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Whether they can be installed is settled before anything is said to be
# installing.
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "error: these Debian packages are needed and missing: ${missing[*]}" >&2
  echo "       this is not root and there is no sudo: run this as root, install sudo," >&2
  echo "       or install them yourself: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing missing packages${as_root[*]:+ through ${as_root[*]}}: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
