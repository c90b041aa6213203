#!/usr/bin/env bash
# The main job end to end: builds the system, creates the simulated scanner network, starts the
# lookup service through the launcher stand-in and two or three simulated scanners, and then, with
# boxtool, lists the scanners, the mailboxes and documents of the first one, and fetches every
# document of its mailbox into ./out (of the folder the command was started in): multi-page TIFF
# files in out/tiff, and one file per page in out/jpeg (JPEG; fax pages, which JPEG cannot carry,
# as TIFF) and out/bmp (bitmap files).  Files from an earlier run are replaced.
#
# With --viewer it starts the mailbox viewer boxview on the same network instead of boxtool: it
# opens on the user's display (keep DISPLAY and XAUTHORITY: sudo -E) and the simulation ends when
# the viewer is closed.  The mailboxes' password is 4711.
#
# Usage (as root, for the network namespaces):  tools/demo.sh [--viewer] [SCANNERS]   (2 or 3, default 3)
# PW_BUILD_DIR names the build folder (default: build).  Exit status 77 when not root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PW_BUILD_DIR:-$root/build}

if [ "${1:-}" = "--inside" ]; then
  # Runs in the PC's namespaces of the network that testnet.sh made.
  scanners=$2
  out=$3
  mode=${4:-boxtool}
  work=$(mktemp -d /tmp/pwdemo-XXXXXX)
  trap '[ -n "${service:-}" ] && kill "$service" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  mkdir -p "$work/objects" "$work/config" "$work/install"
  printf '[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\nInstallPath=%s/install\nSlmdInstalledMode=dword:1\n' \
    "$work" >"$work/registry.ini"
  export PWL_REGISTRY_FILE=$work/registry.ini PWL_OBJECT_DIR=$work/objects PWL_APPDATA_DIR=$work/config \
    PWL_DOCUMENTS_DIR=$work PWL_USER_NAME=demo
  # One broadcast second is enough on this small network.  The driver works with the scanners
  # whose products the [Target] list names: the three products of the simulated scanners.
  products=("Quorvin MF 4020" "Quorvin SC 300" "Quorvin AIO 12")
  mkdir -p "$work/config/Quorvin/Paperwell"
  {
    printf '[LocalBroadCast]\nTimeout=1\n[Target]\n'
    for n in 1 2 3; do printf 'TargetName%d=%s\nTargetAlias%d=%s\n' "$n" "${products[n - 1]}" "$n" "${products[n - 1]}"; done
    # The same version as the installation's templates: the per-user copy is kept as it is.
    printf '[Version]\nVER_STRING=12.0.0\n'
  } >"$work/config/Quorvin/Paperwell/QVNDLG12.ini"
  # The installation folder holds the settings templates the viewer copies from.
  for template in "$root"/common/templates/*_; do
    cp "$template" "$work/install/"
    name=$(basename "$template")
    case $name in *.IN_) cp "$template" "$work/install/${name%.IN_}.ini" ;; *.tx_) cp "$template" "$work/install/${name%.tx_}.txt" ;; esac
  done

  for k in $(seq 1 "$scanners"); do
    address=$("$root/tools/testnet/testnet.sh" addr scanner "$k")
    cat >"$work/scanner$k.ini" <<INI
[scanner]
product = ${products[k - 1]}
address = $address
[mailbox.1]
name = Eingang
password = 4711
[mailbox.1.document.1]
sample = fax-mh-standard
[mailbox.1.document.2]
sample = fax-mmr-fine
[mailbox.1.document.3]
sample = scan-tiff-grey-a4-200
[mailbox.1.document.4]
sample = scan-jpeg-colour-a4-300
[mailbox.1.document.5]
sample = scan-dib-grey-a4-200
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
  echo "== scanners found by the lookup service, with their capability descriptions"
  "$build/bin/slmfind" # waits for the service's started event itself

  if [ "$mode" = viewer ]; then
    echo "== boxview: scanners on 10.77.0.11 and up, mailbox 1, password 4711; close the viewer to end"
    status=0
    "$build/bin/boxview" || status=$?
    exit "$status"
  fi

  # The mailbox is protected; boxtool takes the password from the environment, never the command line.
  export DEMO_MAILBOX_PASSWORD=4711
  boxtool() { "$build/bin/boxtool" --store "$work/store" --password-env DEMO_MAILBOX_PASSWORD "$@"; }
  first=$("$root/tools/testnet/testnet.sh" addr scanner 1)
  echo "== boxtool devices"
  boxtool devices
  echo "== boxtool boxes $first"
  boxtool boxes "$first"
  echo "== boxtool docs $first 1"
  boxtool docs "$first" 1
  mkdir -p "$out/tiff" "$out/jpeg" "$out/bmp"
  echo "== boxtool fetch $first 1 --all -o out/tiff"
  boxtool fetch "$first" 1 --all -o "$out/tiff" --force
  echo "== boxtool fetch $first 1 --all --format jpeg -o out/jpeg"
  boxtool fetch "$first" 1 --all --format jpeg -o "$out/jpeg" --force
  echo "== boxtool fetch $first 1 --all --format bmp -o out/bmp"
  boxtool fetch "$first" 1 --all --format bmp -o "$out/bmp" --force
  echo "== $(find "$out" -type f | wc -l) files in $out"
  exit 0
fi

mode=boxtool
if [ "${1:-}" = "--viewer" ]; then
  mode=viewer
  shift
fi
scanners=${1:-3}
[ "$(id -u)" -eq 0 ] || { echo "demo.sh: needs root (network namespaces)" >&2; exit 77; }
out=$PWD/out
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
targets=(lookupsvc slmlaunch slmfind scannersim boxtool)
[ "$mode" = viewer ] && targets+=(boxview boxclient scandrv lookupclient msgcodec rasterio commonlib)
cmake --build "$build" -j2 --target "${targets[@]}"
status=0
"$root/tools/testnet/testnet.sh" run "$scanners" -- "$root/tools/demo.sh" --inside "$scanners" "$out" "$mode" || status=$?
# Started with sudo: the fetched files belong to the user who asked for them.
if [ -n "${SUDO_UID:-}" ] && [ -d "$out" ]; then
  chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$out"
fi
exit "$status"
