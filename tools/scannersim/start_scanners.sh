#!/usr/bin/env bash
# Starts simulated scanners on a test network made by tools/testnet/testnet.sh: scanner K runs
# the K-th configuration given (default: the three examples).  Returns once every scanner
# listens, printing "K address product" per scanner; `testnet.sh down` stops them.
#
# Usage (as root, with PW_TESTNET_PREFIX of the network exported):
#   start_scanners.sh SCANNERSIM [CONFIG...]
# Exit status 1 when a scanner does not start (its log is shown), 2 for a usage error.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
testnet=$here/../testnet/testnet.sh
readonly READY_WAIT_SECONDS=60

[ $# -ge 1 ] || { echo "usage: $0 SCANNERSIM [CONFIG...]" >&2; exit 2; }
sim=$(realpath "$1")
shift
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=("$here/examples/office-fax.ini" "$here/examples/scan-station.ini" \
                                      "$here/examples/small-office.ini")
[ -n "${PW_TESTNET_PREFIX:-}" ] || { echo "$0: export PW_TESTNET_PREFIX of the test network" >&2; exit 2; }

state=${PW_TESTNET_STATE_DIR:-/run/pwtestnet}/$PW_TESTNET_PREFIX
logs=${PW_TESTNET_LOG_DIR:-$state/logs}
mkdir -p "$logs"

k=0
for config in "${configs[@]}"; do
  k=$((k + 1))
  address=$("$testnet" addr scanner "$k")
  ready=$logs/scanner$k.ready
  rm -f "$ready"
  "$testnet" spawn scanner "$k" "$sim" --config "$(realpath "$config")" --address "$address" \
    --log "$logs/scanner$k.jsonl" --ready-file "$ready" >/dev/null
  # The scanner renames its ready file into place once it listens; a bounded wait for it.
  for ((i = 0; i < READY_WAIT_SECONDS * 20; i++)); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  if [ ! -f "$ready" ]; then
    echo "$0: scanner $k ($config) did not start" >&2
    tail -n 20 "$logs/scanner$k.jsonl" >&2 2>/dev/null || true
    exit 1
  fi
  echo "$k $address $(sed -n 's/^product *= *//p' "$config" | head -n 1)"
done
