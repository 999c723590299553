#!/usr/bin/env python3
"""How long Python takes to read a 1 MiB database: through the package
(cvcdb.load, and the whole tree as plain values), against the way scripts
did it before, running `cvcdb export` and json.loads of its output.

Usage: bench/python_load.py [REPETITIONS]
with CVCDB_LIBRARY and CVCDB_TOOL naming the library and the tool
(default: those of build/). Repetitions of the ways are interleaved; the
medians and their ratios are printed.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("CVCDB_LIBRARY", os.path.join(ROOT, "build", "libcvcdb.so.0.3"))
TOOL = os.environ.get("CVCDB_TOOL", os.path.join(ROOT, "build", "tools", "cvcdb", "cvcdb"))
sys.path.insert(0, os.path.join(ROOT, "python"))

import cvcdb  # noqa: E402


def workload(size):
    """Configs named like 5.2.1059.0, 30 records each, one to four strings
    a list, until the image holds about `size` bytes."""
    configs = []
    total = 0
    n = 0
    while total < size:
        records = []
        for i in range(30):
            first = ["5.2.%d ROM" % n] + ["Mail %d" % k for k in range(i % 4)]
            second = ["\\windows\\app%d.exe" % k for k in range(1 + (i + 1) % 4)]
            records.append(cvcdb.Record(0x10 << (i % 20), i, None, None, first, second))
        configs.append(cvcdb.Config("5.2.%d.%d" % (1059 + n, n % 7), records))
        n += 1
        total = len(cvcdb.Database.from_configs(configs[-1:]).dumps()) * len(configs)
    return configs


def through_the_package(path):
    with cvcdb.load(path) as db:
        return db.configs


def load_alone(path):
    cvcdb.load(path).close()


def through_the_tool(path):
    return json.loads(subprocess.run([TOOL, "export", path], check=True,
                                     capture_output=True).stdout)


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.cvc")
        cvcdb.Database.from_configs(workload(1 << 20)).save(path)
        size = os.path.getsize(path)
        ways = {"cvcdb.load + .configs": through_the_package,
                "cvcdb.load alone": load_alone,
                "cvcdb export + json.loads": through_the_tool}
        times = {name: [] for name in ways}
        for way in ways.values():  # warm-up
            way(path)
        for _ in range(repetitions):
            for name, way in ways.items():
                start = time.perf_counter()
                way(path)
                times[name].append(time.perf_counter() - start)
    floor = statistics.median(times["cvcdb export + json.loads"])
    print("A %d-byte database (%s), medians of %d repetitions (min-max):"
          % (size, time.strftime("%Y-%m-%d"), repetitions))
    print("| way | median | min-max | against export + json.loads |")
    print("|---|---|---|---|")
    for name, spent in times.items():
        median = statistics.median(spent)
        print("| %s | %.1f ms | %.1f-%.1f ms | %.2fx |" % (
            name, median * 1e3, min(spent) * 1e3, max(spent) * 1e3, median / floor))


if __name__ == "__main__":
    main()
