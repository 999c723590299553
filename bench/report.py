"""Prints the benchmark results (see run.sh) as two tables: each target as a
ratio of medians with the spread of both sides, then every benchmark."""
import json
import statistics
import sys

MIB, LARGE = 1 << 20, 64 << 20
SIZES = {4096: "4 KiB", MIB: "1 MiB", LARGE: "64 MiB"}

# (operation, floor, target ratio, sizes)
TARGETS = [
    ("LoadOpenDatabase", "LoadFloorAllocate", 1.3, [MIB, LARGE]),
    ("LoadOpenAndFreeDatabase", "LoadFloorAllocateAndFree", 1.3, [MIB, LARGE]),
    ("FreeDatabaseTree", "FreeFloorBlocks", 1.2, [MIB, LARGE]),
    ("SaveBuildAndWrite", "SaveFloorWalkAndWrite", 1.3, [MIB, LARGE]),
    ("SaveDatabaseDurable", "SaveFloorDurable", 1.15, [MIB, LARGE]),
    ("MergeIntoEmpty", "MergeFloorDeepCopy", 1.3, [MIB]),
]


def load(path):
    """Every repetition's time in us, and the counters, keyed by (name, size)."""
    with open(path) as f:
        data = json.load(f)
    times, counters = {}, {}
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name, size = b["run_name"].split("/")[:2]
        key = (name, int(size))
        times.setdefault(key, []).append(b["real_time"] * scale[b["time_unit"]])
        counters[key] = b
    return times, counters


def spread(samples):
    m = statistics.median(samples)
    return "%.1f us (%.1f-%.1f)" % (m, min(samples), max(samples))


def table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")


def main():
    times, counters = load(sys.argv[1])
    med = {k: statistics.median(v) for k, v in times.items()}
    rows = []
    for op, floor, target, sizes in TARGETS:
        for size in sizes:
            if (op, size) not in med or (floor, size) not in med:
                continue
            ratio = med[(op, size)] / med[(floor, size)]
            best = min(times[(op, size)]) / min(times[(floor, size)])
            rows.append((op, SIZES[size], spread(times[(op, size)]), floor,
                         spread(times[(floor, size)]), "%.2fx (minima %.2fx)" % (ratio, best),
                         "<= %.2fx" % target, "yes" if ratio <= target else "NO"))
    # Cost per byte from 1 MiB to 64 MiB, the load against its floor's.
    per_byte = {}
    for name in ("LoadOpenDatabase", "LoadFloorAllocate"):
        if (name, MIB) in med and (name, LARGE) in med:
            per_byte[name] = (med[(name, LARGE)] / counters[(name, LARGE)]["image_bytes"]) / (
                med[(name, MIB)] / counters[(name, MIB)]["image_bytes"])
    if len(per_byte) == 2:
        growth, floor_growth = per_byte["LoadOpenDatabase"], per_byte["LoadFloorAllocate"]
        rows.append(("LoadOpenDatabase per byte", "64 MiB / 1 MiB", "%.2fx" % growth,
                     "LoadFloorAllocate per byte", "%.2fx" % floor_growth,
                     "%.2fx" % (growth / floor_growth), "<= the floor's", 
                     "yes" if growth <= floor_growth else "NO"))
    for size in (MIB, LARGE):
        b = counters.get(("LoadPeakMemory", size))
        if b:
            load_peak, floor_peak = b["load_peak_per_file_byte"], b["floor_peak_per_file_byte"]
            rows.append(("LoadPeakMemory (resident)", SIZES[size], "%.3f x file" % load_peak,
                         "file + tree", "%.3f x file" % floor_peak,
                         "%.3fx" % (load_peak / floor_peak), "<= 1.02x",
                         "yes" if load_peak <= 1.02 * floor_peak else "NO"))
    table(("operation", "size", "median (min-max)", "floor", "floor median (min-max)",
           "ratio of medians", "target", "met"), rows)
    print()
    every = []
    for (name, size), samples in sorted(times.items(), key=lambda kv: (kv[0][0], kv[0][1])):
        if name == "LoadPeakMemory":
            continue
        every.append((name, SIZES.get(size, str(size)), spread(samples), len(samples)))
    table(("benchmark", "size", "median (min-max)", "repetitions"), every)


if __name__ == "__main__":
    main()
