"""Prints the benchmark results (see run.sh) as two tables: each target as a
ratio of medians with the spread of both sides, then every benchmark.
Given the results of several runs, it prints first each target's ratio of
medians in every run, with their median and range, and then the two tables
of the first run."""
import json
import statistics
import sys

MIB, BETWEEN, LARGE = 1 << 20, 16 << 20, 64 << 20
SIZES = {4096: "4 KiB", MIB: "1 MiB", BETWEEN: "16 MiB", LARGE: "64 MiB"}

# A floor whose blocks are released as FreeDatabase releases a tree (outside
# the clock but for the load and release): its rows only explain the target
# rows above them.
TREE_HEAP = " (floor from FreeDatabase's heap)"

# (operation, floor, target ratio or None for a row that only explains
# another, sizes, what the row is called)
TARGETS = [
    ("LoadOpenDatabase", "LoadFloorAllocate", 1.2, [MIB, LARGE], ""),
    ("LoadOpenDatabase", "LoadFloorAllocateTreeReleased", None, [MIB, LARGE], TREE_HEAP),
    ("LoadOpenAndFreeDatabase", "LoadFloorAllocateAndFree", 1.2, [MIB, LARGE], ""),
    ("LoadOpenAndFreeDatabase", "LoadFloorAllocateAndFreeTreeReleased", None, [MIB, LARGE],
     TREE_HEAP),
    ("FreeDatabaseTree", "FreeFloorBlocks", 1.2, [MIB, LARGE], ""),
    ("FreeDatabaseTree", "FreeFloorBlocksInReleaseOrder", None, [MIB, LARGE],
     " (floor in FreeDatabase's release order)"),
    ("SaveBuildAndWrite", "SaveFloorWalkAndWrite", 1.2, [MIB, LARGE], ""),
    ("SaveBuild", "SaveFloorWalk", None, [MIB, LARGE], ""),
    ("SaveDatabaseDurable", "SaveFloorDurable", 1.15, [MIB, LARGE], ""),
    ("MergeIntoEmpty", "MergeFloorDeepCopy", 1.3, [MIB, BETWEEN, LARGE], ""),
    ("MergeIntoEmpty", "MergeFloorDeepCopyTreeReleased", None, [MIB, BETWEEN, LARGE], TREE_HEAP),
    ("MergeIntoCopyOfItself", "MergeFloorDeepCopy", 1.5, [MIB, BETWEEN, LARGE], ""),
]

# (operation, its floor, target, what the row is called): the growth of the
# cost per byte from 1 MiB to 64 MiB. None: no more than the floor's own
# growth.
GROWTH = [
    ("LoadOpenDatabase", "LoadFloorAllocate", None, ""),
    ("MergeIntoEmpty", "MergeFloorDeepCopy", 1.5, ""),
    ("MergeIntoEmpty", "MergeFloorDeepCopyTreeReleased", None, TREE_HEAP),
    ("MergeIntoCopyOfItself", "MergeFloorDeepCopy", 1.5, ""),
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


def ratios(path):
    """Each target row's ratio of medians in one run, keyed by (operation, size)."""
    times, counters = load(path)
    med = {k: statistics.median(v) for k, v in times.items()}
    found = {}
    for op, floor, target, sizes, label in TARGETS:
        for size in sizes:
            if (op, size) in med and (floor, size) in med:
                found[(op + label, SIZES[size])] = (med[(op, size)] / med[(floor, size)], target)
    for op, floor, target, label in GROWTH:
        if all((n, s) in med for n in (op, floor) for s in (MIB, LARGE)):
            def grow(name):
                return (med[(name, LARGE)] / counters[(name, LARGE)]["image_bytes"]) / (
                    med[(name, MIB)] / counters[(name, MIB)]["image_bytes"])
            if not label:
                found[(op + " per byte", "64 MiB / 1 MiB")] = (grow(op), target)
            found[(op + " per byte, over the floor's" + label, "64 MiB / 1 MiB")] = (
                grow(op) / grow(floor), None)
    return found


def runs_table(paths):
    runs = [ratios(path) for path in paths]
    rows = []
    for key in runs[0]:
        values = [run[key][0] for run in runs if key in run]
        target = runs[0][key][1]
        middle = statistics.median(values)
        rows.append((key[0], key[1], " ".join("%.2fx" % v for v in values),
                     "%.2fx (%.2f-%.2f)" % (middle, min(values), max(values)),
                     "-" if target is None else "<= %.2fx" % target,
                     "-" if target is None else "yes" if middle <= target else "NO"))
    table(("operation", "size", "ratio of medians, each run", "median of runs (range)",
           "target", "met"), rows)
    print()


# (counter, what the command reads, its bound): each command of the tool may
# take at most twice what it reads + 16 MB; an import twice the image that
# it builds + 16 MB, and 16 MB for a JSON that it refuses.
TOOL_ROWS = [
    ("show", "the image", "read"), ("show_stdin", "the image", "read"),
    ("export", "the image", "read"), ("inspect", "the image", "read"),
    ("diff", "both images", "read"), ("diff_json", "both images", "read"),
    ("merge", "both images", "read"), ("import", "the JSON", "image"),
    ("import_stdout", "the JSON", "image"), ("import_stdin_pipe", "the JSON", "image"),
    ("import_refused", "the JSON", "refused"),
]


def tool_table(counters):
    """The tool's peak memory per byte read at 1 MiB and 64 MiB, the growth
    between them, and the peak at 64 MiB against its bound."""
    small, large = counters.get(("ToolPeakMemory", MIB)), counters.get(("ToolPeakMemory", LARGE))
    if not small or not large:
        return
    image = large["image_bytes"]
    rows = []
    for name, reads, bound in TOOL_ROWS:
        key = name + "_peak_per_input_byte"
        if key not in small or key not in large:
            continue
        read = {"the image": image, "both images": 2 * image, "the JSON": large["json_bytes"]}[reads]
        peak = large[key] * read
        most = {"read": 2 * read + 16e6, "image": 2 * image + 16e6, "refused": 16e6}[bound]
        rows.append(("cvcdb " + name.replace("_", " "), reads, "%.2fx" % small[key],
                     "%.2fx" % large[key], "%.2fx" % (large[key] / small[key]),
                     "%.0f MB" % (peak / 1e6),
                     "%.0f MB (%s)" % (most / 1e6, {"read": "2x read + 16 MB",
                                                     "image": "2x image + 16 MB",
                                                     "refused": "16 MB"}[bound]),
                     "yes" if peak <= most else "NO"))
    table(("command", "reads", "peak / read, 1 MiB", "peak / read, 64 MiB", "growth",
           "peak, 64 MiB", "at most", "met"), rows)
    print()


def main():
    if len(sys.argv) > 2:
        runs_table(sys.argv[1:])
    times, counters = load(sys.argv[1])
    med = {k: statistics.median(v) for k, v in times.items()}
    rows = []
    for op, floor, target, sizes, _ in TARGETS:
        for size in sizes:
            if (op, size) not in med or (floor, size) not in med:
                continue
            ratio = med[(op, size)] / med[(floor, size)]
            best = min(times[(op, size)]) / min(times[(floor, size)])
            rows.append((op, SIZES[size], spread(times[(op, size)]), floor,
                         spread(times[(floor, size)]), "%.2fx (minima %.2fx)" % (ratio, best),
                         "-" if target is None else "<= %.2fx" % target,
                         "-" if target is None else "yes" if ratio <= target else "NO"))
    # Cost per byte from 1 MiB to 64 MiB, against the floor's own growth.
    def per_byte(name):
        if (name, MIB) not in med or (name, LARGE) not in med:
            return None
        return (med[(name, LARGE)] / counters[(name, LARGE)]["image_bytes"]) / (
            med[(name, MIB)] / counters[(name, MIB)]["image_bytes"])
    for op, floor, target, label in GROWTH:
        growth, floor_growth = per_byte(op), per_byte(floor)
        if growth is None or floor_growth is None:
            continue
        if label:
            wanted, met = "-", "-"
        elif target is None:
            wanted, met = "<= the floor's", growth <= floor_growth
        else:
            wanted, met = "<= %.2fx" % target, growth <= target
        rows.append((op + " per byte", "64 MiB / 1 MiB", "%.2fx" % growth, floor + " per byte",
                     "%.2fx" % floor_growth, "%.2fx" % (growth / floor_growth), wanted,
                     met if label else "yes" if met else "NO"))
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
    tool_table(counters)
    every = []
    for (name, size), samples in sorted(times.items(), key=lambda kv: (kv[0][0], kv[0][1])):
        if name in ("LoadPeakMemory", "ToolPeakMemory"):
            continue
        every.append((name, SIZES.get(size, str(size)), spread(samples), len(samples)))
    table(("benchmark", "size", "median (min-max)", "repetitions"), every)


if __name__ == "__main__":
    main()
