#!/usr/bin/env bash
# Runs a libFuzzer campaign of one fuzz target: configures the build folder build-fuzz with clang,
# libFuzzer (PW_FUZZ), AddressSanitizer and UndefinedBehaviorSanitizer (PW_SANITIZE), builds the
# target there, fuzzes it for the given minutes and prints what the campaign did.
#
# Usage:
#   tools/fuzz.sh TARGET MINUTES   fuzz TARGET for MINUTES minutes (1..1440)
#   tools/fuzz.sh --list           list the fuzz targets: length limit, dictionary, corpus
#
# What a target reads, its dictionary and its length limit come from its pw_add_fuzz_target call
# (cmake/Fuzz.cmake), which records them in build-fuzz/fuzz-targets/TARGET.env.  The campaign is
# one fuzzing process (no -jobs, no -workers) under nice; the build uses one compiler at a time.
# The checked-in corpus is only read: what the campaign keeps goes to the scratch corpus
# build-fuzz/fuzz-campaign/TARGET/corpus, which the next campaign of TARGET starts from as well
# (remove that folder to start from the checked-in corpus alone).  libFuzzer's log is
# build-fuzz/fuzz-campaign/TARGET/log; an input that crashes, leaks or times out is kept beside it
# as crash-*, leak-* or timeout-*.  Nothing outside build-fuzz is written: the target's temporary
# files go to a private TMPDIR that is removed at the end.
#
# At the end it prints the executions, the final cov: (covered edges) and ft: (features) figures,
# the corpus size and the duration.  Ctrl-C or SIGTERM stops the fuzzer; the figures are printed
# all the same.
#
# Environment:
#   PW_FUZZ_BUILD_DIR   the build folder (default: build-fuzz in the source tree)
#   PW_FUZZ_ARGS        further libFuzzer options, appended (for example "-use_value_profile=1")
#
# Exit status 0 when the campaign found nothing; 1 when it found a crash, leak or timeout, or when
# the build failed; 2 for a usage error; 77 when clang with libFuzzer and the sanitizers cannot be
# used here; 128+signal when stopped by a signal.
set -euo pipefail

readonly SKIP=77
readonly MAX_MINUTES=1440
# An input that runs this long is a hang, not a slow input.
readonly TIMEOUT_SECONDS=25

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PW_FUZZ_BUILD_DIR:-$root/build-fuzz}
prog=fuzz.sh

die() { echo "$prog: $*" >&2; exit 1; }
usage_error() { echo "$prog: $*" >&2; echo "see the head of $0 for the usage" >&2; exit 2; }
skip() { echo "$prog: $*; no fuzzing here" >&2; exit "$SKIP"; }

# --- clean-up ---------------------------------------------------------------

work=
fuzz_pid=
stopped_by=

# Stops the fuzzer if it still runs and removes the private temporary folder.  Runs on every exit.
cleanup() {
  if [ -n "$fuzz_pid" ] && kill -0 "$fuzz_pid" 2>/dev/null; then
    kill -TERM "$fuzz_pid" 2>/dev/null || true
    wait "$fuzz_pid" 2>/dev/null || true
  fi
  [ -z "$work" ] || rm -rf "$work"
}

# A signal during the campaign stops the fuzzer and lets the summary be printed; before it, ends.
on_signal() {
  stopped_by=$1
  if [ -n "$fuzz_pid" ]; then
    kill -TERM "$fuzz_pid" 2>/dev/null || true
    # A bare return would give the interrupted wait's status, and set -e would end the script.
    return 0
  fi
  exit $((128 + $1))
}

trap cleanup EXIT
trap 'on_signal 2' INT
trap 'on_signal 15' TERM
trap 'on_signal 1' HUP

# --- checks and build -------------------------------------------------------

# clang, libFuzzer and the sanitizer runtimes (libclang-rt-14-dev) must be there: a tiny target
# shows it.
require_toolchain() {
  local t
  for t in cmake ninja clang clang++; do
    command -v "$t" >/dev/null || skip "'$t' is missing (tools/install-deps.sh installs it)"
  done
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$work/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1 ||
    skip "clang++ cannot link libFuzzer with the sanitizers (libclang-rt-14-dev missing?)"
}

configure() {
  # -O1 keeps the asserts (no NDEBUG) and runs much faster than -O0.
  nice -n 19 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPW_FUZZ=ON -DPW_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
    >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log" >&2
    die "configuring $build failed (tools/install-deps.sh installs what the build needs)"
  }
}

# Reads build-fuzz/fuzz-targets/$1.env into binary, corpus, dict and max_len.
read_target() {
  local file=$build/fuzz-targets/$1.env key value
  binary='' corpus='' dict='' max_len=''
  [ -f "$file" ] || return 1
  while IFS='=' read -r key value; do
    case $key in
      binary | corpus | dict | max_len) printf -v "$key" '%s' "$value" ;;
    esac
  done <"$file"
}

targets() {
  local f
  for f in "$build"/fuzz-targets/*.env; do
    [ -e "$f" ] || continue
    f=${f##*/}
    echo "${f%.env}"
  done
}

cmd_list() {
  local t count
  printf '%-28s %7s  %-10s %s\n' TARGET MAX_LEN DICT CORPUS
  for t in $(targets); do
    read_target "$t"
    count=0
    [ -z "$corpus" ] || count=$(find "$corpus" -type f | wc -l)
    printf '%-28s %7s  %-10s %s\n' "$t" "$max_len" "${dict:+${dict##*/}}" \
      "${corpus:+${corpus#"$root"/} ($count inputs)}"
  done
}

# --- campaign ---------------------------------------------------------------

# The value of the last "NAME: VALUE" figure libFuzzer logged.
last_figure() {
  grep -o "$1: [0-9]*[^ ]*" "$2" | tail -n 1 | cut -d' ' -f2
}

cmd_run() {
  local target=$1 minutes=$2 campaign scratch log status=0 started elapsed executions
  read_target "$target" || usage_error "no fuzz target '$target'; tools/fuzz.sh --list names them"

  echo "$prog: building $target in $build"
  nice -n 19 cmake --build "$build" --target "$target" -j 1 >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    die "building $target failed"
  }

  campaign=$build/fuzz-campaign/$target
  scratch=$campaign/corpus
  log=$campaign/log
  mkdir -p "$scratch"
  local args=(-max_total_time=$((minutes * 60)) -max_len="$max_len" -timeout="$TIMEOUT_SECONDS"
              -print_final_stats=1 -artifact_prefix="$campaign/")
  [ -z "$dict" ] || args+=(-dict="$dict")
  # shellcheck disable=SC2206 # PW_FUZZ_ARGS is a list of options
  args+=(${PW_FUZZ_ARGS:-} "$scratch")
  [ -z "$corpus" ] || args+=("$corpus")

  echo "$prog: fuzzing $target for $minutes min (log: ${log#"$root"/})"
  started=$SECONDS
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp nice -n 19 "$binary" "${args[@]}" >"$log" 2>&1 &
  fuzz_pid=$!
  # A trapped signal ends `wait` early; wait again until the fuzzer has really ended.
  while :; do
    if wait "$fuzz_pid"; then status=0; else status=$?; fi
    kill -0 "$fuzz_pid" 2>/dev/null || break
  done
  fuzz_pid=
  elapsed=$((SECONDS - started))

  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | cut -d' ' -f2 || true)
  [ -n "$executions" ] || executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
  echo "target:      $target"
  echo "duration:    $((elapsed / 60)) min $((elapsed % 60)) s"
  echo "executions:  ${executions:-?}"
  echo "cov:         $(last_figure cov "$log")"
  echo "ft:          $(last_figure ft "$log")"
  echo "corpus:      $(last_figure corp "$log") (inputs/size held in memory); $(find "$scratch" -type f | wc -l) inputs in ${scratch#"$root"/}"

  if [ -n "$stopped_by" ]; then
    exit $((128 + stopped_by))
  fi
  if [ "$status" -ne 0 ]; then
    echo "$prog: $target failed (status $status); the end of the log:" >&2
    tail -n 60 "$log" >&2
    find "$campaign" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) -printf "found: %p\n" >&2
    exit 1
  fi
}

# --- main -------------------------------------------------------------------

[ $# -ge 1 ] || usage_error "expected TARGET MINUTES or --list"
case $1 in
  -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  --list)
    [ $# -eq 1 ] || usage_error "--list takes no argument"
    ;;
  *)
    [ $# -eq 2 ] || usage_error "expected TARGET MINUTES"
    if ! [[ $2 =~ ^[0-9]+$ ]] || [ "$2" -lt 1 ] || [ "$2" -gt $MAX_MINUTES ]; then
      usage_error "MINUTES: a whole number in 1..$MAX_MINUTES"
    fi
    ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/pwfuzz-XXXXXX")
require_toolchain
configure
if [ "$1" = --list ]; then
  cmd_list
else
  cmd_run "$1" "$2"
fi
