"""Prints the benchmark results as one table of ratios (see run.sh)."""
import json
import sys

FLOORS = {
    "LoadOpenDatabase": ["LoadFloorRead", "LoadFloorAllocate"],
    "SaveBuildAndWrite": ["SaveFloorWalkAndWrite"],
    "SaveDurable": ["SaveFloorWalkAndWrite"],
}
SIZES = {4096: "4 KiB", 1048576: "1 MiB", 67108864: "64 MiB"}


def medians(path):
    """The median repetition of each benchmark, keyed by (name, size)."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        name, size = b["run_name"].split("/")[:2]
        key = (name, int(size))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                out[key] = b
        elif key not in out:
            out[key] = b
    return out


def time_us(b):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale


def main():
    results = medians(sys.argv[1])
    rows = []
    order = ["Load", "Save", "Merge", "Remove", "Rom", "Latest"]
    def rank(kv):
        name, size = kv[0]
        group = next((i for i, p in enumerate(order) if name.startswith(p)), len(order))
        return (group, "Floor" not in name, name, size)
    for (name, size), b in sorted(results.items(), key=rank):
        if "PeakMemory" in name:
            continue
        t = time_us(b)
        floors = []
        for floor in FLOORS.get(name, []):
            f = results.get((floor, size))
            if f:
                floors.append("%.2fx %s" % (t / time_us(f), floor.replace("Floor", "")))
        small = results.get((name, 1048576))
        growth = ""
        if size == 67108864 and small:
            per_large = t / b["image_bytes"]
            per_small = time_us(small) / small["image_bytes"]
            growth = "%.2f" % (per_large / per_small)
        label = "(floor) " + name if "Floor" in name else name
        rows.append((label, SIZES.get(size, str(size)), "%.1f us" % t, ", ".join(floors) or "-", growth or "-"))
    for (name, size), b in sorted(results.items()):
        if "PeakMemory" in name:
            rows.append((name, SIZES.get(size, str(size)), "peak %.3f x file, tree %.3f x file, beyond file+tree %.3f x file"
                         % (b["peak_per_file_byte"], b["tree_per_file_byte"],
                            b["beyond_file_and_tree_per_file_byte"]), "-", "-"))
    header = ("operation", "size", "time (median)", "ratio to floor", "cost/byte 64 MiB vs 1 MiB")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(5)]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


if __name__ == "__main__":
    main()
