#!/usr/bin/env bash
# Runs the simulator's network tests in a test network of a PC and four scanners made by
# testnet.sh, then checks that nothing is left behind: no namespace of the network, no state
# folder, no simulator process.  Needs root; exits 77 (skipped) otherwise.
#
# Usage: run_network_tests.sh TESTNET_SCRIPT SCANNERSIM TEST_BINARY EXAMPLES_DIR SAMPLES_DIR
set -uo pipefail

readonly SKIP=77
[ $# -eq 5 ] || { echo "usage: $0 TESTNET_SCRIPT SCANNERSIM TEST_BINARY EXAMPLES_DIR SAMPLES_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit $SKIP; }

testnet=$1
work=$(mktemp -d)
export PW_TESTNET=$testnet
export PW_TESTNET_STATE_DIR=$work/state
export PW_TESTNET_PREFIX=pwsim$$
export SCANNERSIM=$2
export SCANNERSIM_EXAMPLES=$4
export PW_SAMPLES_DIR=$5
export SCANNERSIM_LOG_DIR=$work/logs
export SCANNERSIM_PID_FILE=$work/pids
mkdir -p "$SCANNERSIM_LOG_DIR"
: >"$SCANNERSIM_PID_FILE"

"$testnet" run 4 -- "$3"
status=$?
if [ $status -eq $SKIP ]; then
  rm -rf "$work"
  exit $SKIP
fi

left=
ip netns list | awk '{print $1}' | grep -q "^$PW_TESTNET_PREFIX-" && left+=" namespaces"
[ ! -e "$PW_TESTNET_STATE_DIR/$PW_TESTNET_PREFIX" ] || left+=" state-folder"
while read -r pid; do
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && left+=" process-$pid"
done <"$SCANNERSIM_PID_FILE"
if [ -n "$left" ]; then
  echo "FAIL - the test network left behind:$left"
  status=1
else
  echo "ok - the test network left nothing behind"
fi
if [ $status -ne 0 ]; then
  for f in "$SCANNERSIM_LOG_DIR"/*.jsonl "$SCANNERSIM_LOG_DIR"/*/*.jsonl; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
fi
rm -rf "$work"
exit $status
