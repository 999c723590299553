#!/bin/sh
# Runs the loader's fuzzer for a bounded time over a corpus seeded with the
# test fixtures. Usage: run.sh FUZZER SECONDS
set -eu
fuzzer=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(dirname "$fuzzer")/corpus
mkdir -p "$corpus"
cp "$here"/seeds/* "$corpus"/
ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 "$corpus"
