#!/usr/bin/env python3
"""A fleet scan with dask.bag: for every device database in a folder, one
record of what it holds, written as JSON Lines.

    python3 examples/fleet_dask.py FOLDER [APP_ID] [--threads|--processes]

Each record: {"file", "error"} for a database that does not load (the
message, and inspect's fault when the image is malformed), else {"file",
"configs", "rom", "latest"} with the ROM information and the latest version
of APP_ID (default 0x10). Then a summary line counts the ROM versions
deployed. The package works unchanged in thread and process workers: the
bag reads each file in a worker and answers from the loaded tree there.
Dask comes from Debian (python3-dask); nothing of cvcdb is distributed.
"""

import json
import os
import sys

import dask
import dask.bag

import cvcdb


def scan(path, app_id):
    """What one device database holds, or why it does not load."""
    try:
        with cvcdb.load(path) as db:
            rom = db.rom_info(app_id)
            latest = db.latest(app_id)
            return {"file": path, "configs": len(db),
                    "rom": None if rom is None else rom[0],
                    "latest": latest.version}
    except cvcdb.LoadError as error:
        return {"file": path, "error": str(error), "fault": error.fault}


def main(argv):
    folder = argv[1]
    app_id = int(argv[2], 0) if len(argv) > 2 and not argv[2].startswith("--") else 0x10
    scheduler = "processes" if "--processes" in argv else "threads"
    files = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                   if name.endswith(".cvc"))
    bag = dask.bag.from_sequence(files, npartitions=max(1, min(len(files), 16)))
    records = bag.map(scan, app_id)
    roms = records.filter(lambda r: "rom" in r).pluck("rom").frequencies()
    with dask.config.set(scheduler=scheduler):
        scanned, deployed = dask.compute(records, roms)
    for record in scanned:
        print(json.dumps(record, sort_keys=True))
    print(json.dumps({"summary": {"files": len(scanned),
                                  "damaged": sum("error" in r for r in scanned),
                                  "roms": dict(sorted(deployed, key=lambda d: str(d[0])))}},
                     sort_keys=True))


if __name__ == "__main__":
    main(sys.argv)
