#!/bin/sh
# Builds the tool and the fleet generator, makes a seeded fleet and times
# the tool's fleet commands against cat of the same files (see fleet.py).
# Usage: bench/fleet.sh [FILES [REPETITIONS]]   (default 10000 files, 5)
set -eu
cd "$(dirname "$0")/.."
files=${1:-10000}
repetitions=${2:-5}
./scripts/install-deps.sh
cmake -S . -B build-fleet -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVCDB_BUILD_TESTS=OFF \
  -DCVCDB_BUILD_TOOLS=ON -DCVCDB_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-fleet --target cvcdb_tool cvcdb_fleet >/dev/null
python3 bench/fleet.py build-fleet/tools/cvcdb/cvcdb build-fleet/bench/cvcdb_fleet \
  --files "$files" --repetitions "$repetitions"
