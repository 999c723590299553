"""The tool over a fleet of device databases, against the floor of `cat` of
the same files in the same run: each row is a ratio of medians, with the
spread of both sides. The fleet comes from cvcdb_fleet (seeded: the same
files for the same seed). Every timed command writes to /dev/null; once
untimed, its output is read back to check one parseable line per file.

Usage: fleet.py TOOL GENERATOR [--files N] [--repetitions R] [--jobs J]
                [--seed S] [--dir DIR]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ARG_ROOM = 1 << 20  # what a command line may take here, well below ARG_MAX


def timed(command, cwd, stdin_path=None):
    """Seconds of one run of `command`, output to /dev/null."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start
    finally:
        if stdin_path:
            stdin.close()


def cat_command(names):
    """cat of the files in one process when the names fit one command line,
    else batched by xargs (say which)."""
    if sum(len(n) + 9 for n in names) < ARG_ROOM:
        return ["cat", "--"] + names, "cat, one process"
    return ["sh", "-c", "tr '\\n' '\\0' < names.txt | xargs -0 cat --"], "cat, batched by xargs"


def check(command, cwd, stdin_path, files):
    """Runs once with output kept: (lines, parseable, error lines, exit code)."""
    with open(stdin_path, "rb") as stdin:
        run = subprocess.run(command, cwd=cwd, stdin=stdin, capture_output=True, check=False)
    lines = run.stdout.decode("utf-8", "replace").splitlines()
    parsed = []
    for line in lines:
        try:
            parsed.append(json.loads(line))
        except ValueError:
            pass
    errors = sum(1 for p in parsed if "error" in p)
    return {"lines": len(lines), "parseable": len(parsed), "errors": errors,
            "code": run.returncode, "expected": files, "records": parsed}


def median_spread(values):
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("generator")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--seed", type=int, default=33)
    parser.add_argument("--per-file-sample", type=int, default=300)
    parser.add_argument("--dir", help="where the fleet goes (default: a temporary folder)")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)

    work = args.dir or tempfile.mkdtemp(prefix="cvcdb-fleet-")
    try:
        subprocess.run([args.generator, work, str(args.files), str(args.seed)], check=True)
        with open(os.path.join(work, "fleet.json")) as f:
            made = json.load(f)
        with open(os.path.join(work, "names.txt")) as f:
            names = f.read().split("\n")[:-1]
        nul = os.path.join(work, "names.nul")
        with open(nul, "w") as f:
            f.write("\0".join(names) + "\0")
        names_txt = os.path.join(work, "names.txt")
        floor, floor_name = cat_command(names)
        batch = 256
        xargs = ["xargs", "-0", "-P", str(args.jobs), "-n", str(batch)]
        sample = names[:args.per_file_sample]
        sample_floor = ["cat", "--"] + sample

        # (row, command, stdin, floor command, floor stdin, target, scale)
        rows = [
            ("inspect --summary --json --files-from -",
             [tool, "inspect", "--summary", "--json", "--files-from", "-"], names_txt,
             floor, None, 1.2, 1),
            ("latest 0x10 --json --files-from -",
             [tool, "latest", "0x10", "--json", "--files-from", "-"], names_txt,
             floor, None, 2.0, 1),
            ("rominfo 0x10 --json --files-from -",
             [tool, "rominfo", "0x10", "--json", "--files-from", "-"], names_txt,
             floor, None, 2.0, 1),
            ("merge --dry-run --json update.cvc --files-from -",
             [tool, "merge", "--dry-run", "--json", "update.cvc", "--files-from", "-"], names_txt,
             floor, None, 4.0, 1),
            ("xargs -P %d -n %d inspect --summary --json (floor: xargs cat alike)"
             % (args.jobs, batch),
             xargs + [tool, "inspect", "--summary", "--json"], nul,
             xargs + ["cat", "--"], nul, 1.2, 1),
            ("latest 0x10 FILE, one process per file (floor: cat of the same %d)" % len(sample),
             ["sh", "-c", 'for f in "$@"; do "$0" latest 0x10 --json "$f"; done', tool] + sample,
             None, sample_floor, None, None, 1),
        ]
        checks = {}
        for row, command, stdin, _, _, _, _ in rows[:5]:
            checks[row] = check(command, work, stdin, args.files)

        # Warm the cache, then interleave the repetitions of every row and
        # its floor, so that a slow spell falls on both alike.
        timed(floor, work)
        times = {row[0]: ([], []) for row in rows}
        for _ in range(args.repetitions):
            for row, command, stdin, floor_command, floor_stdin, _, _ in rows:
                ops, floors = times[row]
                ops.append(timed(command, work, stdin))
                floors.append(timed(floor_command, work, floor_stdin))

        print("fleet: %d files, %.1f MB, %d damaged, %d duplicates (seed %d); floor: %s; "
              "%d repetitions, %d jobs for xargs"
              % (made["files"], made["bytes"] / 1e6, made["damaged"], made["duplicates"],
                 args.seed, floor_name, args.repetitions, args.jobs))
        print()
        print("| row | s (min-max) | floor s (min-max) | ratio | target | lines / parseable / "
              "error lines |")
        print("|---|---|---|---|---|---|")
        for row, _, _, _, _, target, _ in rows:
            ops, floors = times[row]
            op, op_lo, op_hi = median_spread(ops)
            fl, fl_lo, fl_hi = median_spread(floors)
            ratio = op / fl
            seen = checks.get(row)
            verified = ("%d / %d / %d" % (seen["lines"], seen["parseable"], seen["errors"])
                        if seen else "-")
            print("| %s | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.2fx | %s | %s |"
                  % (row, op, op_lo, op_hi, fl, fl_lo, fl_hi, ratio,
                     ("<= %.1fx %s" % (target, "met" if ratio <= target else "NOT met"))
                     if target else "(the old way)", verified))
        dry = checks[rows[3][0]]
        changed = sum(1 for r in dry["records"] if r.get("changed"))
        print()
        print("merge --dry-run: %d of %d databases would change" % (changed, args.files))
        bad = [row for row, seen in checks.items()
               if seen["lines"] != args.files or seen["parseable"] != args.files]
        if bad:
            print("NOT one parseable line per file: " + "; ".join(bad))
            return 1
        return 0
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
