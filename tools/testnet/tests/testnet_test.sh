#!/usr/bin/env bash
# Test of the test network script: a network of a PC and three scanners carries unicast, directed
# and limited broadcast UDP between the right namespaces only; the PC's host name is its address;
# `down`, `run` (with a failing, a killed and a stopped command) and `prune` leave nothing behind.
# Needs root and usable network namespaces; exits 77 (skipped) otherwise.
#
# Usage: testnet_test.sh TESTNET_SCRIPT UDPPROBE
set -uo pipefail

testnet=$1
probe=$2
readonly SKIP=77
readonly PORT=7777

[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit $SKIP; }

work=$(mktemp -d)
export PW_TESTNET_STATE_DIR=$work/state
prefix=pwt$$
export PW_TESTNET_PREFIX=$prefix
cleanup() {
  local p
  for p in "$prefix" "${prefix}b" "${prefix}r" "${prefix}k" "${prefix}s"; do
    PW_TESTNET_PREFIX=$p "$testnet" down >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }
# expect DESCRIPTION EXPECTED ACTUAL
expect() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi; }

# Lists what a network with the given prefix still has: namespaces, state, mounts, host links.
leftovers() {
  ip netns list | awk '{print $1}' | grep "^$1-" || true
  [ ! -e "$PW_TESTNET_STATE_DIR/$1" ] || echo "state folder $1"
  grep -F " $PW_TESTNET_STATE_DIR/$1/" /proc/mounts || true
}
host_links() { ip -o link show | awk -F': ' '{print $2}' | sort; }

# True while the process runs (a zombie counts as ended).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# --- rights -------------------------------------------------------------------

if command -v setpriv >/dev/null; then
  setpriv --reuid=65534 --regid=65534 --clear-groups "$testnet" up 1 >/dev/null 2>&1
  expect "without root the script says so and exits 77" $SKIP $?
fi

# --- up -------------------------------------------------------------------------

links_before=$(host_links)
host_name_before=$(hostname)
"$testnet" up 3 >"$work/up.out" 2>"$work/up.err"
status=$?
if [ $status -eq $SKIP ]; then
  cat "$work/up.err"
  exit $SKIP
fi
[ $status -eq 0 ] || { cat "$work/up.err"; echo "FAIL - up 3"; exit 1; }
expect "up prints the prefix" "PW_TESTNET_PREFIX=$prefix" "$(cat "$work/up.out")"
expect "five namespaces: bridge, PC, three scanners" \
  "$prefix-br $prefix-pc $prefix-s1 $prefix-s2 $prefix-s3" "$(leftovers "$prefix" | grep "^$prefix-" | sort | xargs)"
expect "nothing is added to the host's own network" "$links_before" "$(host_links)"
"$testnet" up 1 >/dev/null 2>&1
expect "a second up with the same prefix is refused" 1 $?

expect "the PC's host name is its address" 10.77.0.1 "$("$testnet" exec pc hostname)"
expect "scanner 2's host name is its address" 10.77.0.12 "$("$testnet" exec scanner 2 hostname)"
expect "the host keeps its own host name" "$host_name_before" "$(hostname)"
expect "addr names scanner 3's address" 10.77.0.13 "$("$testnet" addr scanner 3)"
expect "the PC has only the subnet and the limited broadcast routes" \
  "10.77.0.0/24 255.255.255.255" "$("$testnet" exec pc ip -4 route show | awk '{print $1}' | xargs)"
expect "loopback is up in a scanner" UNKNOWN "$("$testnet" exec scanner 1 ip -br link show lo | awk '{print $2}')"
"$testnet" exec scanner 4 true >/dev/null 2>&1
expect "a scanner that does not exist is a usage error" 2 $?

# --- traffic --------------------------------------------------------------------

pids=()
for k in 1 2 3; do
  pids+=("$("$testnet" spawn scanner "$k" "$probe" echo $PORT)")
done
for k in 1 2 3; do
  expect "the PC reaches scanner $k" "10.77.0.1$k" \
    "$("$testnet" exec pc "$probe" ask "10.77.0.1$k" $PORT --timeout 60 | xargs)"
done
expect "a datagram to the directed broadcast reaches every scanner" "10.77.0.11 10.77.0.12 10.77.0.13" \
  "$("$testnet" exec pc "$probe" ask 10.77.0.255 $PORT --expect 3 --timeout 60 | xargs)"
expect "a datagram to the limited broadcast reaches every scanner" "10.77.0.11 10.77.0.12 10.77.0.13" \
  "$("$testnet" exec pc "$probe" ask 255.255.255.255 $PORT --expect 3 --timeout 60 | xargs)"
pc_echo=$(PW_TESTNET_LOG_DIR=$work/logs "$testnet" spawn pc "$probe" echo $PORT)
pids+=("$pc_echo")
expect "spawn keeps the pid in a pid file" "$pc_echo" "$(cat "$PW_TESTNET_STATE_DIR/$prefix/pids/$prefix-pc-"*.pid)"
expect "scanner 3 reaches the PC" 10.77.0.1 "$("$testnet" exec scanner 3 "$probe" ask 10.77.0.1 $PORT --timeout 60)"

# A second network on the same subnet at the same time is a world of its own: its scanner 1 runs
# nothing, so nobody answers there although scanner 1 of the first network answers on 10.77.0.11.
PW_TESTNET_PREFIX=${prefix}b "$testnet" up 1 >/dev/null
PW_TESTNET_PREFIX=${prefix}b "$testnet" exec pc "$probe" ask 10.77.0.255 $PORT --timeout 2 >/dev/null
expect "a parallel network does not see the first one's scanners" 1 $?
PW_TESTNET_PREFIX=${prefix}b "$testnet" down
expect "the parallel network is removed" "" "$(leftovers "${prefix}b")"

# --- down -----------------------------------------------------------------------

"$testnet" down
expect "down succeeds" 0 $?
expect "down leaves no namespace, state or mount" "" "$(leftovers "$prefix")"
left=
for p in "${pids[@]}"; do if running "$p"; then left+=" $p"; fi; done
expect "down stops the spawned programs" "" "$left"
expect "the host's links are as before" "$links_before" "$(host_links)"
expect "a log in PW_TESTNET_LOG_DIR outlives the network" 1 "$(find "$work/logs" -name "$prefix-pc-*.log" | wc -l)"

# --- run ------------------------------------------------------------------------

out=$(PW_TESTNET_PREFIX=${prefix}r "$testnet" run 2 -- sh -c 'hostname; exit 3')
expect "run returns the command's status" 3 $?
expect "run executes the command on the PC" 10.77.0.1 "$out"
expect "run leaves nothing after a failing command" "" "$(leftovers "${prefix}r")"

PW_TESTNET_PREFIX=${prefix}k "$testnet" run 2 -- sh -c \
  "\"$testnet\" spawn scanner 1 \"$probe\" echo $PORT >\"$work/spawned\"; kill -TERM \$\$"
expect "run returns 128+signal for a killed command" 143 $?
expect "run leaves nothing after a killed command" "" "$(leftovers "${prefix}k")"
spawned=$(cat "$work/spawned")
if [ -n "$spawned" ] && ! running "$spawned"; then pass "run stops what its command spawned"
else fail "run stops what its command spawned (pid '$spawned')"; fi

# Stopping the script itself: the command tells through a fifo when it runs.
mkfifo "$work/ready"
PW_TESTNET_PREFIX=${prefix}s "$testnet" run 1 -- sh -c "echo ready >\"$work/ready\"; exec \"$probe\" echo $PORT" &
runner=$!
read -r _ <"$work/ready"
kill -TERM "$runner"
wait "$runner"
expect "run stopped by a signal returns 128+signal" 143 $?
expect "run stopped by a signal leaves nothing" "" "$(leftovers "${prefix}s")"

# A run whose script is killed outright cannot clean up; prune removes its network.
PW_TESTNET_PREFIX=${prefix}s "$testnet" run 1 -- sh -c "echo ready >\"$work/ready\"; exec \"$probe\" echo $PORT" &
runner=$!
read -r _ <"$work/ready"
kill -KILL "$runner"
wait "$runner" 2>/dev/null
expect "a killed run leaves its network" "$prefix""s-br" "$(leftovers "${prefix}s" | grep -- '-br$')"
"$testnet" prune 2>/dev/null
expect "prune removes the network of a dead run" "" "$(leftovers "${prefix}s")"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
