#!/bin/sh
# The DLL's export table holds exactly the expected undecorated names.
set -eu
objdump=$1
library=$2
expected=$3
actual=$("$objdump" -p "$library" |
  awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
       table && /^[ \t]*\[/ { print $NF; next }
       { table = 0 }' | tr -d '\r' | sort)
if [ "$actual" != "$(sort "$expected")" ]; then
  echo "exports of $library differ from $expected:"
  printf '%s\n' "$actual" | diff "$expected" - || true
  exit 1
fi
