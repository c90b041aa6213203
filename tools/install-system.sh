#!/usr/bin/env bash
# Registers an installed system with the machine: writes the registry stand-in values
# (install folder and install mode of the lookup service) and creates the install
# folder's per-user folder registry "QvnLci12.ini", writable by every user.
#
# Usage: tools/install-system.sh [--service] [--build DIR] [PREFIX] [REGISTRY_FILE]
#   PREFIX         install folder (default /opt/paperwell12)
#   REGISTRY_FILE  registry stand-in file: the path the programs were built to read
#                  (PW_REGISTRY_FILE of the build given with --build; without --build
#                  the default of that setting, /etc/opt/paperwell12/registry.ini)
#   --service      the lookup service runs as a system service (SlmdInstalledMode 0);
#                  without it, program mode (SlmdInstalledMode 1)
#   --build DIR    first install the build in DIR into PREFIX (cmake --install)
set -euo pipefail

mode=1
build=
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --service) mode=0 ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) args+=("$1") ;;
  esac
  shift
done
[ ${#args[@]} -le 2 ] || { echo "too many arguments" >&2; exit 2; }

prefix=${args[0]:-/opt/paperwell12}
case "$prefix" in
  /*) ;;
  *) prefix=$(cd "$prefix" 2>/dev/null && pwd) || { echo "no such folder: ${args[0]}" >&2; exit 1; } ;;
esac
prefix=${prefix%/}
[ -n "$prefix" ] || prefix=/

registry=${args[1]:-}
if [ -z "$registry" ] && [ -n "$build" ] && [ -f "$build/CMakeCache.txt" ]; then
  registry=$(sed -n 's/^PW_REGISTRY_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
fi
[ -n "$registry" ] || registry=/etc/opt/paperwell12/registry.ini

if [ -n "$build" ]; then
  cmake --install "$build" --prefix "$prefix"
fi
[ -d "$prefix" ] || { echo "install folder $prefix does not exist (install the build first)" >&2; exit 1; }

# Sets KEY=VALUE in [SECTION] of an INI file, keeping every other line.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  tmp=$(mktemp "$(dirname "$file")/.registry.XXXXXX")
  awk -v section="$section" -v key="$key" -v value="$value" '
    function flush() { if (inside && !done) { print key "=" value; done = 1 } }
    {
      line = $0; sub(/\r$/, "", line)
      if (line ~ /^[ \t]*\[.*\][ \t]*$/) {
        flush()
        name = line; sub(/^[ \t]*\[/, "", name); sub(/\][ \t]*$/, "", name)
        inside = (tolower(name) == tolower(section))
        print; next
      }
      if (inside && !done) {
        k = line; sub(/=.*/, "", k); gsub(/^[ \t]+|[ \t]+$/, "", k)
        if (index(line, "=") && tolower(k) == tolower(key)) { print key "=" value; done = 1; next }
      }
      print
    }
    END { flush(); if (!done) { print "[" section "]"; print key "=" value } }
  ' "$file" > "$tmp"
  chmod 0644 "$tmp"
  mv -f "$tmp" "$file"
}

mkdir -p "$(dirname "$registry")"
[ -f "$registry" ] || : > "$registry"
product='HKEY_LOCAL_MACHINE\Software\Quorvin\Paperwell12'
ini_set "$registry" "$product" InstallPath "$prefix"
ini_set "$registry" "$product" SlmdInstalledMode "dword:$mode"

# Every user's programs register their per-user data folder in this file.
touch "$prefix/QvnLci12.ini"
chmod 0666 "$prefix/QvnLci12.ini"

echo "registered $prefix in $registry ($([ $mode = 0 ] && echo service || echo program) mode)"
