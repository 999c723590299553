#!/usr/bin/env python3
"""Files a second that Python reads with the package (cvcdb.load, the whole
tree as values, rom_info and latest of one application) over a fleet of
small databases, in 15 threads of one process against 15 processes
(target: threads >= 0.8x processes), with one worker as a reference.

Usage: bench/python_threads.py [FILES] [WORKERS]
with CVCDB_LIBRARY naming the library (default: build/'s);
CVCDB_BENCH_CONFIGS=0 leaves out reading the tree as values, which is
Python's own work and holds the GIL.
"""

import concurrent.futures
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("CVCDB_LIBRARY", os.path.join(ROOT, "build", "libcvcdb.so.0.3"))
sys.path.insert(0, os.path.join(ROOT, "python"))

import cvcdb  # noqa: E402


def device(n):
    """A device database of 3 to 40 Configs, 8 records each."""
    return [cvcdb.Config("5.2.%d.%d" % (1059 + c, n % 7), [
        cvcdb.Record(0x10 << r, r, None, None, ["5.2.%d ROM" % c, "Mail"], ["\\windows\\a.exe"])
        for r in range(8)]) for c in range(3 + n % 38)]


CONFIGS = os.environ.get("CVCDB_BENCH_CONFIGS", "1") == "1"


def ask(paths):
    answered = 0
    for path in paths:
        with cvcdb.load(path) as db:
            CONFIGS and db.configs
            db.rom_info(0x10)
            db.latest(0x10)
        answered += 1
    return answered


def rate(pool, paths, workers):
    chunks = [paths[i::workers] for i in range(workers)]
    start = time.perf_counter()
    done = sum(pool.map(ask, chunks))
    return done / (time.perf_counter() - start)


def main():
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for n in range(files):
            path = os.path.join(folder, "%06d.cvc" % n)
            cvcdb.Database.from_configs(device(n % 200)).save(path)
            paths.append(path)
        ask(paths)  # warm cache
        results = {}
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            results["1 thread"] = rate(pool, paths, 1)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            results["%d threads" % workers] = rate(pool, paths, workers)
        with concurrent.futures.ProcessPoolExecutor(workers) as pool:
            pool.submit(len, "").result()  # started before the clock
            results["%d processes" % workers] = rate(pool, paths, workers)
    processes = results["%d processes" % workers]
    print("| %d files | files/s | against %d processes |" % (files, workers))
    print("|---|---|---|")
    for name, value in results.items():
        print("| %s | %.0f | %.2fx |" % (name, value, value / processes))


if __name__ == "__main__":
    main()
