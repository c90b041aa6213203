#!/usr/bin/env bash
# Builds and removes the simulated scanner network: a PC and N scanners in network namespaces of
# their own, joined by veth pairs to a bridge in a further namespace, on the private subnet
# 10.77.0.0/24 that exists only inside those namespaces (PC 10.77.0.1, scanner K 10.77.0.(10+K)).
# Each endpoint also has a UTS namespace whose host name is its dotted address.  Nothing is
# created in the host's own network namespace.
#
# Usage (as root):
#   testnet.sh up N                    create the network with N scanners (1..200); prints the prefix
#   testnet.sh down                    stop what runs in it and remove everything this network made
#   testnet.sh exec pc CMD...          run CMD in the PC's namespaces, return its status
#   testnet.sh exec scanner K CMD...   run CMD in scanner K's namespaces
#   testnet.sh spawn pc|scanner K CMD...
#                                      start CMD in the background there; prints its pid and keeps
#                                      it in <state>/pids/<name>.pid, its output in <name>.log of
#                                      $PW_TESTNET_LOG_DIR (kept) or of <state>/logs; `down` stops it
#   testnet.sh addr pc|scanner K       print the endpoint's address
#   testnet.sh run N -- CMD...         create, run CMD in the PC's namespaces, remove everything
#                                      (also when CMD fails or this script is stopped by a signal),
#                                      return CMD's status (128+signal when stopped)
#   testnet.sh prune                   remove the networks of `run`s whose script no longer lives
#
# Every network has a prefix that names its namespaces (<prefix>-br, <prefix>-pc, <prefix>-s<K>)
# and its state folder ($PW_TESTNET_STATE_DIR, default /run/pwtestnet, then /<prefix>).  The prefix
# comes from PW_TESTNET_PREFIX, else "pw" and this script's pid; `up` prints it and `run` exports it
# to CMD, so that `exec`, `spawn` and `down` find the same network.  Parallel runs with different
# prefixes do not meet: each has its own bridge.
#
# Exit status 77 when not run as root or when network namespaces cannot be used here; 2 for a usage
# error; 1 for another failure.
set -euo pipefail

readonly SKIP=77
readonly SUBNET=10.77.0
readonly PREFIX_LENGTH=24
readonly MAX_SCANNERS=200
readonly STOP_WAIT_SECONDS=10

state_root=${PW_TESTNET_STATE_DIR:-/run/pwtestnet}
prog=testnet.sh

die() { echo "$prog: $*" >&2; exit 1; }
usage_error() { echo "$prog: $*" >&2; echo "see the head of $0 for the usage" >&2; exit 2; }
skip() { echo "$prog: $*; the test network is not available" >&2; exit "$SKIP"; }

# --- names ------------------------------------------------------------------

set_prefix() {
  prefix=${PW_TESTNET_PREFIX:-pw$$}
  [[ $prefix =~ ^[A-Za-z0-9_]{1,32}$ ]] || usage_error "prefix '$prefix': letters, digits and _ only, at most 32"
  state=$state_root/$prefix
  ns_bridge=$prefix-br
  ns_pc=$prefix-pc
}

ns_scanner() { echo "$prefix-s$1"; }
addr_pc() { echo "$SUBNET.1"; }
addr_scanner() { echo "$SUBNET.$((10 + $1))"; }

# --- checks -----------------------------------------------------------------

require_tools() {
  local t
  for t in ip unshare nsenter mount umount; do
    command -v "$t" >/dev/null || skip "'$t' is missing"
  done
}

require_rights() {
  [ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces)"
  require_tools
}

# Creating and removing one namespace shows that `ip netns` works here (it does not in every
# container).
probe_netns() {
  local probe=$prefix-probe
  ip netns add "$probe" 2>/dev/null || skip "'ip netns add' fails here"
  ip netns del "$probe" 2>/dev/null || true
}

require_network() {
  [ -f "$state/scanners" ] || die "no test network with prefix '$prefix' (set PW_TESTNET_PREFIX)"
  scanners=$(<"$state/scanners")
}

# Resolves "pc" or "scanner K" into ns, uts and the number of words used.
resolve_endpoint() {
  case ${1:-} in
    pc) ns=$ns_pc; uts=$state/pc.uts; addr=$(addr_pc); used=1 ;;
    scanner)
      local k=${2:-}
      [[ $k =~ ^[0-9]+$ ]] && [ "$k" -ge 1 ] && [ "$k" -le "$scanners" ] ||
        usage_error "scanner number '$k' is not in 1..$scanners"
      ns=$(ns_scanner "$k"); uts=$state/s$k.uts; addr=$(addr_scanner "$k"); used=2 ;;
    *) usage_error "expected 'pc' or 'scanner K', got '${1:-}'" ;;
  esac
}

# --- building and removing --------------------------------------------------

# Records what was made, in order, so that teardown removes exactly that.
made() { echo "$1 $2" >>"$state/made"; }

add_namespace() {
  ip netns add "$1"
  made netns "$1"
  ip -n "$1" link set lo up
  # Only IPv4 is used; IPv6 would only add router and neighbour chatter.
  ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
    >/dev/null 2>&1 || true
}

# add_endpoint NAMESPACE ADDRESS BRIDGE_PORT UTS_FILE
add_endpoint() {
  local ns=$1 addr=$2 port=$3 uts=$4
  add_namespace "$ns"
  ip link add name eth0 netns "$ns" type veth peer name "$port" netns "$ns_bridge"
  ip -n "$ns_bridge" link set "$port" master br0
  ip -n "$ns_bridge" link set "$port" up
  ip -n "$ns" addr add "$addr/$PREFIX_LENGTH" broadcast + dev eth0
  ip -n "$ns" link set eth0 up
  # The limited broadcast 255.255.255.255 needs a route; this one covers nothing else, so any
  # other address outside the subnet stays unreachable.
  ip -n "$ns" route add 255.255.255.255/32 dev eth0
  # A UTS namespace kept by a bind mount on a file: its host name is the dotted address.
  : >"$uts"
  made uts "$uts"
  unshare --uts="$uts" hostname "$addr"
}

build() {
  local n=$1 k
  mkdir -p "$state/pids" "$state/logs"
  : >"$state/made"
  add_namespace "$ns_bridge"
  ip -n "$ns_bridge" link add br0 type bridge stp_state 0 forward_delay 0
  ip -n "$ns_bridge" link set br0 up
  add_endpoint "$ns_pc" "$(addr_pc)" pc "$state/pc.uts"
  for ((k = 1; k <= n; k++)); do
    add_endpoint "$(ns_scanner "$k")" "$(addr_scanner "$k")" "s$k" "$state/s$k.uts"
  done
  echo "$n" >"$state/scanners"
}

# True while the process exists and has not ended; a process that ended but was not yet reaped by
# its parent (a zombie) counts as ended.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Stops every process inside the namespace (all of them were started in this network's
# namespaces): TERM, then KILL for those still running after STOP_WAIT_SECONDS; returns when all
# have ended.
stop_processes() {
  local ns=$1 pids pid left i
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  [ -n "$pids" ] || return 0
  kill -TERM $pids 2>/dev/null || true
  for ((i = 0; i < STOP_WAIT_SECONDS * 20; i++)); do
    left=
    for pid in $pids; do
      if running "$pid"; then left+=" $pid"; fi
    done
    [ -n "$left" ] || return 0
    if [ "$i" -eq $((STOP_WAIT_SECONDS * 10)) ]; then kill -KILL $left 2>/dev/null || true; fi
    sleep 0.05 # polling for the processes to end, bounded
  done
  echo "$prog: processes$left in $ns do not end" >&2
}

# Removes what the network in $state made, newest first, and its state folder.  Safe to call on a
# half-built network and more than once.
teardown() {
  [ -d "$state" ] || return 0
  local kind what
  if [ -f "$state/made" ]; then
    while read -r kind what; do
      if [ "$kind" = netns ]; then stop_processes "$what"; fi
    done <"$state/made"
    while read -r kind what; do
      case $kind in
        uts) umount "$what" 2>/dev/null || true; rm -f "$what" ;;
        netns) ip netns del "$what" 2>/dev/null || true ;;
      esac
    done < <(tac "$state/made")
  fi
  rm -rf "$state"
}

# --- subcommands ------------------------------------------------------------

cmd_up() {
  [ $# -eq 1 ] && [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -ge 1 ] && [ "$1" -le $MAX_SCANNERS ] ||
    usage_error "up: expected a number of scanners in 1..$MAX_SCANNERS"
  require_rights
  [ ! -e "$state" ] || die "a test network with prefix '$prefix' exists already"
  local ns
  for ns in "$ns_bridge" "$ns_pc" "$(ns_scanner 1)"; do
    [ ! -e "/run/netns/$ns" ] || die "namespace $ns exists already"
  done
  probe_netns
  mkdir -p "$state"
  echo "${owner:-none}" >"$state/owner"
  # A failure half-way removes what was made.
  trap 'teardown' EXIT
  build "$1"
  trap - EXIT
  [ -n "${owner:-}" ] || echo "PW_TESTNET_PREFIX=$prefix"
}

cmd_down() {
  [ $# -eq 0 ] || usage_error "down takes no arguments"
  require_rights
  teardown
}

cmd_exec() {
  require_rights
  require_network
  resolve_endpoint "$@"
  shift "$used"
  [ $# -ge 1 ] || usage_error "exec: no command"
  exec ip netns exec "$ns" nsenter --uts="$uts" -- "$@"
}

cmd_spawn() {
  require_rights
  require_network
  resolve_endpoint "$@"
  shift "$used"
  [ $# -ge 1 ] || usage_error "spawn: no command"
  local name=${ns#"$prefix"-} log_dir=${PW_TESTNET_LOG_DIR:-$state/logs} log stem
  mkdir -p "$log_dir"
  log=$(mktemp "$log_dir/$prefix-$name-XXXXXX.log")
  stem=$(basename "$log" .log)
  ip netns exec "$ns" nsenter --uts="$uts" -- "$@" </dev/null >"$log" 2>&1 &
  echo $! >"$state/pids/$stem.pid"
  echo $!
}

cmd_addr() {
  require_network
  resolve_endpoint "$@"
  [ $# -eq "$used" ] || usage_error "addr: too many arguments"
  echo "$addr"
}

cmd_run() {
  [ $# -ge 3 ] && [ "$2" = "--" ] || usage_error "run: expected N -- CMD..."
  local n=$1 status=0 child
  shift 2
  owner=$$
  export PW_TESTNET_PREFIX=$prefix
  cmd_up "$n"
  on_signal() {
    trap - EXIT INT TERM HUP
    [ -z "${child:-}" ] || kill -TERM "$child" 2>/dev/null || true
    teardown
    exit $((128 + $1))
  }
  trap teardown EXIT
  trap 'on_signal 2' INT
  trap 'on_signal 15' TERM
  trap 'on_signal 1' HUP
  # In the background, so that a signal to this script is handled at once; stdin passed on.
  exec 3<&0
  ip netns exec "$ns_pc" nsenter --uts="$state/pc.uts" -- "$@" <&3 3<&- &
  child=$!
  wait "$child" || status=$?
  child=
  trap - EXIT INT TERM HUP
  teardown
  return "$status"
}

cmd_prune() {
  require_rights
  local dir owner_pid
  [ -d "$state_root" ] || return 0
  for dir in "$state_root"/*/; do
    [ -f "$dir/owner" ] || continue
    owner_pid=$(<"$dir/owner")
    [[ $owner_pid =~ ^[0-9]+$ ]] || continue # made by `up`: only `down` removes it
    kill -0 "$owner_pid" 2>/dev/null && continue
    prefix=$(basename "$dir")
    set_prefix_from "$prefix"
    echo "$prog: removing the network of a stopped run: $prefix" >&2
    teardown
  done
}

set_prefix_from() { PW_TESTNET_PREFIX=$1 set_prefix; }

main() {
  [ $# -ge 1 ] || usage_error "no subcommand"
  local sub=$1
  shift
  set_prefix
  case $sub in
    up) cmd_up "$@" ;;
    down) cmd_down "$@" ;;
    exec) cmd_exec "$@" ;;
    spawn) cmd_spawn "$@" ;;
    addr) cmd_addr "$@" ;;
    run) cmd_run "$@" ;;
    prune) cmd_prune "$@" ;;
    *) usage_error "unknown subcommand '$sub'" ;;
  esac
}

main "$@"
