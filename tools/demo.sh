#!/usr/bin/env bash
# The first end-to-end job: builds the system, creates the simulated scanner network, starts the
# lookup service through the launcher stand-in and two or three simulated scanners, and lists the
# scanners that the lookup service finds, with their capability descriptions.
#
# Usage (as root, for the network namespaces):  tools/demo.sh [SCANNERS]   (2 or 3, default 3)
# PW_BUILD_DIR names the build folder (default: build).  Exit status 77 when not root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PW_BUILD_DIR:-$root/build}

if [ "${1:-}" = "--inside" ]; then
  # Runs in the PC's namespaces of the network that testnet.sh made.
  scanners=$2
  work=$(mktemp -d /tmp/pwdemo-XXXXXX)
  trap '[ -n "${service:-}" ] && kill "$service" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  mkdir -p "$work/objects" "$work/config" "$work/install"
  printf '[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\nInstallPath=%s/install\nSlmdInstalledMode=dword:1\n' \
    "$work" >"$work/registry.ini"
  export PWL_REGISTRY_FILE=$work/registry.ini PWL_OBJECT_DIR=$work/objects PWL_APPDATA_DIR=$work/config \
    PWL_DOCUMENTS_DIR=$work PWL_USER_NAME=demo
  # One broadcast second is enough on this small network.
  mkdir -p "$work/config/Quorvin/Paperwell"
  printf '[LocalBroadCast]\nTimeout=1\n' >"$work/config/Quorvin/Paperwell/QVNDLG12.ini"

  for k in $(seq 1 "$scanners"); do
    address=$("$root/tools/testnet/testnet.sh" addr scanner "$k")
    cat >"$work/scanner$k.ini" <<INI
[scanner]
product = Simulated MFP $k
address = $address
[mailbox.1]
name = Eingang
password = 4711
INI
    "$root/tools/testnet/testnet.sh" spawn scanner "$k" "$build/bin/scannersim" --config "$work/scanner$k.ini" \
      --log "$work/scanner$k.log" --ready-file "$work/scanner$k.ready" >/dev/null
  done
  for k in $(seq 1 "$scanners"); do
    for _ in $(seq 1 200); do [ -e "$work/scanner$k.ready" ] && break; sleep 0.1; done
    [ -e "$work/scanner$k.ready" ] || { echo "demo: scanner $k did not start" >&2; exit 1; }
  done
  echo "== $scanners simulated scanners listen; starting the lookup service (slmlaunch)"
  # The service keeps the launcher's output open: its pid goes through a file, its messages to a log.
  "$build/bin/slmlaunch" --background "$build/bin/lookupsvc" >"$work/service.pid" 2>"$work/service.log"
  service=$(<"$work/service.pid")
  echo "== scanners found by the lookup service"
  "$build/bin/slmfind"   # waits for the service's started event itself
  exit 0
fi

scanners=${1:-3}
[ "$(id -u)" -eq 0 ] || { echo "demo.sh: needs root (network namespaces)" >&2; exit 77; }
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target lookupsvc slmlaunch slmfind scannersim
exec "$root/tools/testnet/testnet.sh" run "$scanners" -- "$root/tools/demo.sh" --inside "$scanners"
