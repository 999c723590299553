#!/usr/bin/env python3
"""Files a second that Python answers with the package over a generated
fleet of device databases (bench/fleet_generator.cpp, seeded), in W threads
of one process against W processes, with `cat` of the same files in the
same run as the floor (W processes of xargs, batches of 256 files).

Rows, each timed in every repetition, the repetitions interleaved:
- cvcdb.scan: the four questions of a fleet (does it load, and the fault
  if not; rom_info and latest of 0x10; would merging update.cvc change
  it), one call into the core per batch of files;
  targets: W processes <= 5x the floor, W threads >= 0.8x W processes;
- file by file: load, rom_info, latest and merge, one call each;
- with values: load, the whole tree as Python values, rom_info, latest
  (Python's own work, which holds the GIL).

Usage: bench/python_threads.py [--files N] [--repetitions R] [--workers W]
           [--generator PATH] [--seed S]
with CVCDB_LIBRARY naming the library (default: build/'s) and the fleet
generator built (default: build-fleet/bench/cvcdb_fleet, which
bench/fleet.sh builds).
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("CVCDB_LIBRARY", os.path.join(ROOT, "build", "libcvcdb.so.0.3"))
sys.path.insert(0, os.path.join(ROOT, "python"))

import cvcdb  # noqa: E402

APP_ID = 0x10
_update = {}


def update_of(folder):
    """The update of the fleet, loaded once in each process."""
    if folder not in _update:
        _update[folder] = cvcdb.load(os.path.join(folder, "update.cvc"))
    return _update[folder]


def scan(job):
    folder, paths = job
    return sum(1 for _ in cvcdb.scan(paths, APP_ID, update=update_of(folder)))


def file_by_file(job):
    folder, paths = job
    update = update_of(folder)
    answered = 0
    for path in paths:
        try:
            db = cvcdb.load(path)
        except cvcdb.LoadError as error:
            error.fault
        else:
            with db:
                db.rom_info(APP_ID)
                db.latest(APP_ID)
                db.merge(update)
        answered += 1
    return answered


def with_values(job):
    _, paths = job
    answered = 0
    for path in paths:
        try:
            db = cvcdb.load(path)
        except cvcdb.LoadError:
            pass
        else:
            with db:
                db.configs
                db.rom_info(APP_ID)
                db.latest(APP_ID)
        answered += 1
    return answered


def rate(pool, work, folder, paths, workers):
    jobs = [(folder, paths[i::workers]) for i in range(workers)]
    start = time.perf_counter()
    done = sum(pool.map(work, jobs))
    assert done == len(paths)
    return done / (time.perf_counter() - start)


def cat_rate(folder, files, workers):
    start = time.perf_counter()
    subprocess.run("tr '\\n' '\\0' < names.txt | xargs -0 -P %d -n 256 cat -- > /dev/null"
                   % workers, shell=True, cwd=folder, check=True)
    return files / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--workers", type=int, default=15)
    parser.add_argument("--seed", type=int, default=33)
    parser.add_argument("--generator",
                        default=os.path.join(ROOT, "build-fleet", "bench", "cvcdb_fleet"))
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="cvcdb-python-fleet-")
    try:
        subprocess.run([args.generator, folder, str(args.files), str(args.seed)], check=True)
        with open(os.path.join(folder, "fleet.json")) as f:
            made = json.load(f)
        with open(os.path.join(folder, "names.txt")) as f:
            paths = [os.path.join(folder, name) for name in f.read().split("\n")[:-1]]
        w = args.workers
        rows = [("cvcdb.scan", scan), ("file by file", file_by_file),
                ("with values", with_values)]
        times = {"cat, %d processes" % w: []}
        for name, _ in rows:
            for way in ("1 thread", "%d threads" % w, "%d processes" % w):
                times["%s, %s" % (name, way)] = []
        scan((folder, paths))  # the cache warm, the answers checked once
        with concurrent.futures.ThreadPoolExecutor(1) as one, \
                concurrent.futures.ThreadPoolExecutor(w) as threads, \
                concurrent.futures.ProcessPoolExecutor(w) as processes:
            list(processes.map(len, [""] * w))  # started before the clock
            for _ in range(args.repetitions):
                times["cat, %d processes" % w].append(cat_rate(folder, len(paths), w))
                for name, work in rows:
                    for way, pool, workers in (("1 thread", one, 1),
                                               ("%d threads" % w, threads, w),
                                               ("%d processes" % w, processes, w)):
                        times["%s, %s" % (name, way)].append(
                            rate(pool, work, folder, paths, workers))
        median = {key: statistics.median(values) for key, values in times.items()}
        floor = median["cat, %d processes" % w]
        print("fleet: %d files, %.1f MB, %d damaged, %d duplicates (seed %d); "
              "medians of %d repetitions" % (made["files"], made["bytes"] / 1e6, made["damaged"],
                                             made["duplicates"], args.seed, args.repetitions))
        print()
        print("| row | files/s (min-max) | floor ÷ row | against %d processes |" % w)
        print("|---|---|---|---|")
        for key, values in times.items():
            name = key.rsplit(", ", 1)[0]
            processes = median.get("%s, %d processes" % (name, w))
            against = "%.2fx" % (median[key] / processes) if name != "cat" else "-"
            print("| %s | %.0f (%.0f-%.0f) | %.2fx | %s |"
                  % (key, median[key], min(values), max(values), floor / median[key], against))
        slowdown = floor / median["cvcdb.scan, %d processes" % w]
        threads = median["cvcdb.scan, %d threads" % w] / median["cvcdb.scan, %d processes" % w]
        print()
        print("cvcdb.scan, %d processes: %.2fx the floor (target <= 5x: %s); %d threads: %.2fx "
              "%d processes (target >= 0.8x: %s)"
              % (w, slowdown, "met" if slowdown <= 5 else "NOT met", w, threads, w,
                 "met" if threads >= 0.8 else "NOT met"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
