#!/bin/sh
# Builds the benchmarks, runs them all and prints the tables: each target as
# a ratio of medians to its floor measured in the same run, with the spread
# of both, and then every benchmark.
# Usage: bench/run.sh [REPETITIONS]
set -eu
cd "$(dirname "$0")/.."
repetitions=${1:-5}
./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVCDB_BUILD_TESTS=OFF \
  -DCVCDB_BUILD_TOOLS=ON -DCVCDB_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench --target cvcdb_bench >/dev/null
# Repetitions of all benchmarks are interleaved, so that a slow spell of a
# shared machine falls on floors and operations alike.
build-bench/bench/cvcdb_bench --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
  --benchmark_format=json --benchmark_out=build-bench/results.json >/dev/null
python3 bench/report.py build-bench/results.json
