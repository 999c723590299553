#!/bin/sh
# Runs a fuzzer for a bounded time over a corpus seeded with the test
# fixtures. Usage: run.sh FUZZER SECONDS [edit|json]. With "edit", each seed
# is prefixed with the edit fuzzer's parameters: the 5th allocation fails
# from then on, application 0x10, major version 5. With "json", the seeds are
# the JSON examples.
set -eu
fuzzer=$1
seconds=$2
mode=${3:-load}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(dirname "$fuzzer")/corpus-$(basename "$fuzzer")
mkdir -p "$corpus"
if [ "$mode" = json ]; then set -- "$here"/../examples/*.json; else set -- "$here"/seeds/*; fi
for seed in "$@"; do
  if [ "$mode" = edit ]; then
    { printf '\005\000\000\200\020\000\000\000\005\000\000\000'; cat "$seed"; } \
      >"$corpus/$(basename "$seed")"
  else
    cp "$seed" "$corpus"/
  fi
done
ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 "$corpus"
