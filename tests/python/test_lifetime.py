"""Trees released when their Database goes away, and the library's host
state used from several threads."""

import os
import shutil
import subprocess
import sys
import threading

import pytest
from conftest import TESTING_LIBRARY

import cvcdb

LARGE = [cvcdb.Config("5.2.%d.0" % c, [
    cvcdb.Record(i, i, None, None, ["%d.%d ROM string" % (c, i)] * 3, ["\\windows\\x.exe"])
    for i in range(40)]) for c in range(16)]


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_thousands_of_loads_do_not_grow_the_process(folder):
    path = folder / "large.cvc"
    cvcdb.Database.from_configs(LARGE).save(path)
    image = path.read_bytes()
    assert len(image) > 60_000

    def cycle(i):
        if i % 4 == 0:
            cvcdb.load(path).close()
        elif i % 4 == 1:
            with cvcdb.loads(image):
                pass
        elif i % 4 == 2:
            cvcdb.load(path)  # dropped at once
        else:
            db = cvcdb.Database.from_configs(LARGE)
            db.merge(cvcdb.load(path))
            db.remove_apps(3, 5)
            del db

    for i in range(200):
        cycle(i)
    before = resident_bytes()
    for i in range(3000):
        cycle(i)
    # A tree left behind by each cycle would be hundreds of megabytes.
    assert resident_bytes() - before < 16 * 1024 * 1024


LIVE_BLOCKS = """
import ctypes, gc, sys
import cvcdb
from cvcdb import _library
count = _library.lib.CvcdbCountLiveBlocks
count.restype = ctypes.c_int64
path, root = sys.argv[1], sys.argv[2]
device = cvcdb.Device(root)
def cycle():
    db = cvcdb.load(path)
    other = cvcdb.load(path)
    db.merge(other)
    db.remove_apps(0x10, 5)
    db.rom_info(0x10)
    db.configs
    db.dumps()
    device.latest(0x10)
    device.latest(0x10, 5)
    with device.load():
        pass
    other.close()
for _ in range(5):
    cycle()
gc.collect()
before = count()
for _ in range(500):
    cycle()
gc.collect()
print(count() - before, before)
"""


@pytest.mark.skipif(TESTING_LIBRARY is None, reason="CVCDB_TESTING_LIBRARY names no test variant")
def test_every_tree_the_library_builds_goes_back_to_its_heap(folder):
    path = folder / "large.cvc"
    cvcdb.Database.from_configs(LARGE[:4]).save(path)
    (folder / "windows").mkdir()
    shutil.copy(path, folder / "windows" / "zrapps1.cvc")
    done = subprocess.run([sys.executable, "-B", "-c", LIVE_BLOCKS, str(path), str(folder)],
                          capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, CVCDB_LIBRARY=TESTING_LIBRARY))
    assert done.returncode == 0, done.stderr
    left, before = map(int, done.stdout.split())
    assert left == 0 and before == 0


def test_devices_answer_for_their_own_roots_from_many_threads(tmp_path):
    devices = []
    for n in range(6):
        device = cvcdb.Device(tmp_path / str(n))
        folder = tmp_path / str(n) / ("IPSM" if n % 2 else "Storage") / "windows"
        folder.mkdir(parents=True)
        device.save(cvcdb.Database.from_configs(
            [cvcdb.Config("%d.%d.0.0" % (n + 1, n), [cvcdb.Record(0x10 + n)])]))
        devices.append(device)
    expected = [(d.path, d.latest(0x10 + n), d.load().configs) for n, d in enumerate(devices)]
    wrong = []

    def ask(n):
        device = devices[n]
        for _ in range(150):
            try:
                answer = (device.path, device.latest(0x10 + n), device.load().configs)
            except cvcdb.Error as error:  # another root's database, or none
                answer = error
            if answer != expected[n]:
                wrong.append((n, answer))

    threads = [threading.Thread(target=ask, args=(n % 6,)) for n in range(12)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=240)
    assert not any(thread.is_alive() for thread in threads)
    assert wrong == []
    assert [e[1].version for e in expected] == ["%d.%d.0" % (n + 1, n) for n in range(6)]
