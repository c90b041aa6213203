#!/usr/bin/env bash
# Compares the dynamic symbols a shared library defines with its export table.
# Usage: check_exports.sh LIBRARY TABLE
set -euo pipefail
lib=$1 table=$2
want=$(sed -e 's/#.*//' "$table" | awk 'NF == 2 {print $2}' | sort)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRWVi]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exports of $lib differ from $table:"
  diff <(echo "$want") <(echo "$have") | sed -e 's/^</missing:/' -e 's/^>/extra:  /' | grep -E '^(missing|extra)'
  exit 1
fi
echo "$(echo "$want" | wc -l) exports match $table"
