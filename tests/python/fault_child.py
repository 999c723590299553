"""Run by test_faults.py in a Python of its own over the test variant of
the library (CVCDB_LIBRARY names it): makes the library fail on purpose
and prints, as JSON, how each call ended and what it left on the heap."""

import ctypes
import gc
import json
import os
import sys

import cvcdb
from cvcdb import _library

lib = _library.lib
# libcvcdb_core calls this test variant, not a libcvcdb loaded beside it.
with open("/proc/self/maps") as maps:
    mapped = {line.split()[-1] for line in maps if "libcvcdb" in line and "libcvcdb_core" not in line}
if len(mapped) != 1:
    sys.exit("two libraries of libcvcdb in one process: %s" % sorted(mapped))
for function in (lib.CvcdbFailAllocation, lib.CvcdbFailWorkingMemory):
    function.argtypes = [ctypes.c_int64, ctypes.c_int32]
lib.CvcdbFailWrites.argtypes = [ctypes.c_int32]
lib.CvcdbFailFolderSyncs.argtypes = [ctypes.c_int32]
lib.CvcdbFaultsFired.restype = ctypes.c_int64
lib.CvcdbCountLiveBlocks.restype = ctypes.c_int64

folder = sys.argv[1]
path = os.path.join(folder, "db.cvc")
swept = os.path.join(folder, "swept.cvc")
root = os.path.join(folder, "device")
os.makedirs(os.path.join(root, "windows"))
TREE = [cvcdb.Config("5.2.1059.0", [cvcdb.Record(0x10, 0, None, None, ["5.2 ROM", "Mail"]),
                                    cvcdb.Record(0x20, 1, None, None, [], ["x"])]),
        cvcdb.Config("5.1", [cvcdb.Record(0x10)])]
cvcdb.Database.from_configs(TREE).save(path)
cvcdb.Device(root).save(cvcdb.load(path))
image = open(path, "rb").read()


def disarm():
    lib.CvcdbFailAllocation(0, 0)
    lib.CvcdbFailWorkingMemory(0, 0)
    lib.CvcdbFailWrites(0)
    lib.CvcdbFailFolderSyncs(0)


def outcome(action):
    """How `action` ends, the blocks it left on the heap, and whether a
    fault that it armed fired."""
    gc.collect()
    before = lib.CvcdbCountLiveBlocks()
    got = None
    try:
        result = action()
        if isinstance(result, cvcdb.Database):
            got = result.configs
            result.close()
        elif isinstance(result, list):
            got = result
        ended = None
    except cvcdb.Error as error:
        kinds = [k for k in ("OutOfMemoryError", "SaveError", "LoadError", "Error")
                 if isinstance(error, getattr(cvcdb, k))]
        ended = [kinds[0], str(error)]
        got = {"memory": isinstance(error, MemoryError), "errno": getattr(error, "errno", None)}
    fired = lib.CvcdbFaultsFired()
    disarm()
    gc.collect()
    return {"ended": ended, "left": lib.CvcdbCountLiveBlocks() - before, "fired": fired,
            "got": got}


def armed(arm, call, *made):
    """`call` on the Databases that `made` make, with `arm` armed between."""
    def action():
        trees = [make() for make in made]
        try:
            arm()
            return call(*trees)
        finally:
            disarm()
            for tree in trees:
                tree.close()
    return action


def sweep(action):
    """action(nth) with the nth allocation failing, for every nth until
    none fires."""
    results = []
    for nth in range(1, 500):
        result = outcome(lambda: action(nth))
        if not result["fired"]:
            break
        results.append(result)
    return results


def load_failing(nth):
    lib.CvcdbFailAllocation(nth, 0)
    return cvcdb.load(path)


def load_short_of_working_memory(nth):
    lib.CvcdbFailWorkingMemory(nth, 0)
    return cvcdb.load(path)


def save_failing(nth):
    # Into a file of its own: the save once no fault fires is whole.
    with cvcdb.loads(image) as db:
        lib.CvcdbFailAllocation(nth, 0)
        db.save(swept)


def save_short_of_working_memory(nth):
    with cvcdb.loads(image) as db:
        lib.CvcdbFailWorkingMemory(nth, 0)
        db.save(swept)


def merge_failing(nth):
    # New Configs and records, so that the merge allocates some of each.
    with cvcdb.load(path) as target, cvcdb.loads(update) as incoming:
        lib.CvcdbFailAllocation(nth, 0)
        target.merge(incoming)
        disarm()
        return target.configs


device_file = os.path.join(root, "windows", "zrapps1.cvc")
device_image = open(device_file, "rb").read()


def convert_failing(nth):
    # The device file as it was before each run, and as each run left it.
    with open(device_file, "wb") as out:
        out.write(device_image)
    lib.CvcdbFailAllocation(nth, 0)
    try:
        device.convert(0x10, 0x11)
    finally:
        converted.append(open(device_file, "rb").read() == device_image)


converted = []


def plain(configs):
    """Configs as JSON values, to compare with what a sweep got."""
    return [[c.name, [[r.app_id, r.features, r.first_count, r.second_count, list(r.first),
                       list(r.second)] for r in c.records]] for c in configs]


def all_memory():
    lib.CvcdbFailAllocation(1, 1)


def full_disk():
    lib.CvcdbFailWrites(1)


def folder_not_flushed():
    lib.CvcdbFailFolderSyncs(1)


flushed = os.path.join(folder, "flushed.cvc")


def loaded():
    return cvcdb.loads(image)


update = cvcdb.Database.from_configs([
    cvcdb.Config("5.2.1059.0", [cvcdb.Record(0x30, 0, None, None, ["y"]), cvcdb.Record(0x40)]),
    cvcdb.Config("6.0", [cvcdb.Record(0x10, 0, None, None, ["6.0 ROM"])])]).dumps()
device = cvcdb.Device(root)
with cvcdb.load(path) as whole_load, cvcdb.loads(update) as incoming:
    WHOLE_LOAD = plain(whole_load.configs)
    whole_load.merge(incoming)
    WHOLE_MERGE = plain(whole_load.configs)


with cvcdb.loads(update) as incoming:
    WHOLE_SCAN = list(cvcdb.scan([path], 0x10, update=incoming))[0][2:]


def scan_failing(nth):
    # The answer is whole, or the file's error says that memory ran out.
    with cvcdb.loads(update) as incoming:
        lib.CvcdbFailAllocation(nth, 0)
        answer = list(cvcdb.scan([path], 0x10, update=incoming))[0]
    if answer.error is not None:
        raise answer.error
    if answer[2:] != WHOLE_SCAN:
        raise cvcdb.Error("a partial answer: %r" % (answer,))
    return []


def json_ready(results):
    for result in results if isinstance(results, list) else [results]:
        if isinstance(result["got"], list):
            result["got"] = plain(result["got"])
    return results


report = {
    "whole load": WHOLE_LOAD,
    "whole merge": WHOLE_MERGE,
    "load, every allocation": sweep(load_failing),
    "load, all memory": outcome(armed(all_memory, lambda: cvcdb.load(path))),
    "loads, all memory": outcome(armed(all_memory, lambda: cvcdb.loads(image))),
    "merge, every allocation": sweep(merge_failing),
    "scan, every allocation": sweep(scan_failing),
    "load, every working memory": sweep(load_short_of_working_memory),
    "save, every allocation": sweep(save_failing),
    "save, every working memory": sweep(save_short_of_working_memory),
    "save, full disk": outcome(armed(full_disk, lambda db: db.save(path), loaded)),
    "save, folder not flushed": outcome(armed(folder_not_flushed, lambda db: db.save(flushed),
                                              loaded)),
    "save, all memory": outcome(armed(all_memory, lambda db: db.save(path), loaded)),
    "dumps, full disk": outcome(armed(full_disk, lambda db: db.dumps(), loaded)),
    "device save, full disk": outcome(armed(full_disk, device.save, loaded)),
    "latest, all memory": outcome(armed(all_memory, lambda: device.latest(0x10))),
    "convert, full disk": outcome(armed(full_disk, lambda: device.convert(0x10, 0x11))),
    "convert, every allocation": sweep(convert_failing),
    "device file unchanged after each convert": converted,
    "file after the failed saves": open(path, "rb").read() == image,
    "file after the unflushed save": open(flushed, "rb").read() == cvcdb.loads(image).dumps(),
}
json.dump({key: json_ready(value) if isinstance(value, (list, dict)) and key.count(",")
           else value for key, value in report.items()}, sys.stdout)
