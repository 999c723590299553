#!/bin/sh
# The shared library exports exactly the functions of the public headers.
set -eu
nm=$1
library=$2
expected=$3
actual=$("$nm" -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort)
if [ "$actual" != "$(sort "$expected")" ]; then
  echo "exported functions differ from $expected:"
  printf '%s\n' "$actual" | diff "$expected" - || true
  exit 1
fi
