#!/usr/bin/env bash
# The command line of scannersim: usage errors exit 2, configuration errors exit 1 naming the
# file and line, and nothing is bound before the configuration is sound.
#
# Usage: cli_test.sh SCANNERSIM
set -uo pipefail

sim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# expect DESCRIPTION EXPECTED_STATUS EXPECTED_TEXT COMMAND...
expect() {
  local what=$1 status=$2 text=$3
  shift 3
  "$@" >"$work/out" 2>&1
  local got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL - $what: status $got, output: $(cat "$work/out")"
    failures=$((failures + 1))
  else
    echo "ok - $what"
  fi
}

printf '[scanner]\nproduct = P\nchunk_sise = 5\n' >"$work/typo.ini"
printf '[scanner]\nproduct = P\n' >"$work/noaddress.ini"

expect "no options is a usage error" 2 "usage: scannersim" "$sim"
expect "an unknown option is a usage error" 2 "usage: scannersim" "$sim" --config x --verbose 1
expect "a ready descriptor that is no number" 2 "usage: scannersim" "$sim" --config x --ready-fd three
expect "--help prints the usage" 0 "--ready-file" "$sim" --help
expect "a missing configuration file" 1 "cannot be read" "$sim" --config "$work/none.ini"
expect "a misspelt key names its line" 1 "typo.ini:3: unknown key 'chunk_sise'" "$sim" --config "$work/typo.ini"
expect "no address to serve on" 2 "no IPv4 address" "$sim" --config "$work/noaddress.ini"
expect "an address that is not one" 2 "no IPv4 address" "$sim" --config "$work/noaddress.ini" --address 10.1

[ "$failures" -eq 0 ]
