#!/usr/bin/env python3
"""How long Python takes with a database of 1 MiB and one of 64 MiB:
through the package, against the way scripts did it before, running
`cvcdb export` and json.loads of its output (the floor of each size).

The ways: a load and every name and string read (target: 0.5x the floor),
Database.from_configs and dumps (1x), a load and to_json (1x), dumps
against a load (3x the load), and a load alone.

Usage: bench/python_load.py [REPETITIONS] [SIZE_MIB...]
with CVCDB_LIBRARY and CVCDB_TOOL naming the library and the tool
(default: those of build/; libcvcdb_core is found beside the library).
Repetitions of the ways are interleaved; the medians and their ratios are
printed.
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


def built_and_dumped(configs):
    with cvcdb.Database.from_configs(configs) as db:
        return db.dumps()


def to_json(path):
    with cvcdb.load(path) as db:
        return db.to_json()


def through_the_tool(path):
    return json.loads(subprocess.run([TOOL, "export", path], check=True,
                                     capture_output=True).stdout)


TARGETS = {"cvcdb.load + .configs": ("floor", 0.5), "from_configs + dumps": ("floor", 1.0),
           "cvcdb.load + to_json": ("floor", 1.0), "dumps": ("cvcdb.load alone", 3.0)}


def measure(size, repetitions):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.cvc")
        configs = workload(size)
        cvcdb.Database.from_configs(configs).save(path)
        loaded = cvcdb.load(path)
        configs = loaded.configs
        ways = {"cvcdb.load + .configs": lambda: through_the_package(path),
                "cvcdb.load alone": lambda: load_alone(path),
                "from_configs + dumps": lambda: built_and_dumped(configs),
                "cvcdb.load + to_json": lambda: to_json(path),
                "dumps": loaded.dumps,
                "floor": lambda: through_the_tool(path)}
        times = {name: [] for name in ways}
        for way in ways.values():  # warm-up
            way()
        for _ in range(repetitions):
            for name, way in ways.items():
                start = time.perf_counter()
                way()
                times[name].append(time.perf_counter() - start)
        return os.path.getsize(path), times


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    sizes = [int(m) for m in sys.argv[2:]] or [1, 64]
    print("Medians of %d repetitions (%s); the floor is `cvcdb export` + json.loads"
          % (repetitions, time.strftime("%Y-%m-%d")))
    print("| size | way | median | min-max | ratio | against | target |")
    print("|---|---|---|---|---|---|---|")
    for mib in sizes:
        size, times = measure(mib << 20, repetitions if mib < 16 else max(3, repetitions // 5))
        medians = {name: statistics.median(spent) for name, spent in times.items()}
        for name, spent in times.items():
            against, target = TARGETS.get(name, ("floor", None))
            ratio = medians[name] / medians[against]
            print("| %d B | %s | %.2f ms | %.2f-%.2f ms | %.2fx | %s | %s |" % (
                size, name, medians[name] * 1e3, min(spent) * 1e3, max(spent) * 1e3, ratio,
                "export + json.loads" if against == "floor" else against,
                "-" if target is None else "<= %.1fx%s" % (
                    target, "" if ratio <= target else " (not met)")))


if __name__ == "__main__":
    main()
