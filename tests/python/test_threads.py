"""Interrupts, fork and threads: each case runs in a child Python of its
own, which a timeout ends, and must end by itself with what it printed."""

import json

from conftest import run_python

# A tree that takes RemoveApps and MergeDatabase long enough for a timer's
# signal to arrive during the call.
BIG = """
import cvcdb
def big(configs=3000, offset=0):
    return cvcdb.Database.from_configs([
        cvcdb.Config("5.%d" % (c + offset), [cvcdb.Record(0x10), cvcdb.Record(0x20, 0, None, None,
                                                                 ["s%d" % c] * 4)])
        for c in range(configs)])
"""

INTERRUPTED = BIG + """
import signal, sys
def interrupt(*_):
    raise KeyboardInterrupt
signal.signal(signal.SIGALRM, interrupt)
# Configs of major 5 that hold only an empty record of 0x10, which the
# removal frees, the head among them (a load reverses the order), and some
# of major 6 that stay.
doomed = cvcdb.Database.from_configs(
    [cvcdb.Config("6.%d" % c, [cvcdb.Record(0x10)]) for c in range(10)]
    + [cvcdb.Config("5.%d" % c, [cvcdb.Record(0x10)]) for c in range(30000)])
images = {"merge": big().dumps(), "remove_apps": doomed.dumps()}
other = big(500, 5000)
ends = {}
for edit in images:
    before = cvcdb.loads(images[edit])
    after = cvcdb.loads(images[edit])
    after.remove_apps(0x10, 5) if edit == "remove_apps" else after.merge(other)
    ends[edit] = (before.configs, after.configs)
interrupted = {"remove_apps": 0, "merge": 0}
for i in range(120):
    edit = "remove_apps" if i % 2 else "merge"
    db = cvcdb.loads(images[edit])
    # Within the call's time: about 1 ms for the removal, 2 ms for the merge.
    signal.setitimer(signal.ITIMER_REAL, (0.0001 if i % 2 else 0.0002) * (1 + i % 10))
    try:
        if edit == "remove_apps":
            db.remove_apps(0x10, 5)
        else:
            db.merge(other)
    except KeyboardInterrupt:
        interrupted[edit] += 1
    signal.setitimer(signal.ITIMER_REAL, 0)
    # The head is the one the edit stored: the tree is the one before the
    # edit or the one after it, never freed memory nor a part.
    assert db.configs in ends[edit]
    db.close()
print(json.dumps(interrupted))
"""


def test_an_interrupt_during_an_edit_leaves_a_tree_that_is_safe_to_use():
    done = run_python("import json\n" + INTERRUPTED)
    assert done.returncode == 0, done.stderr
    interrupted = json.loads(done.stdout)
    # The timer did interrupt edits (else the case proved nothing).
    assert interrupted["remove_apps"] > 0 and interrupted["merge"] > 0, interrupted


FORKED = BIG + """
import os, sys, threading, time
root = sys.argv[1]
os.makedirs(root + "/windows", exist_ok=True)
device = cvcdb.Device(root)
tree = big(2000)
small = root + "/small.cvc"
big(3).save(small)
# The device's database is there before the first fork: a child forked
# during the first save would find none.
device.save(tree)
stop = threading.Event()
def saves():
    while not stop.is_set():
        device.save(tree)
saver = threading.Thread(target=saves)
saver.start()
children = []
for _ in range(20):
    time.sleep(0.01)
    pid = os.fork()
    if pid == 0:
        # The lock that the saving thread held in the parent is free here.
        ok = len(device.load()) == 2000 and len(cvcdb.load(small)) == 3
        os._exit(0 if ok else 3)
    children.append(pid)
stop.set()
saver.join()
codes = []
deadline = time.monotonic() + 60
for pid in children:
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            codes.append(os.waitstatus_to_exitcode(status))
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            codes.append("hung")
            break
        time.sleep(0.01)
print(codes)
"""


def test_a_child_forked_while_a_thread_saves_is_not_blocked(folder):
    done = run_python(FORKED.replace("sys.argv[1]", repr(str(folder))))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str([0] * 20)


RATES = BIG + """
import os, sys, threading, time
root = sys.argv[1]
os.makedirs(root + "/windows", exist_ok=True)
device = cvcdb.Device(root)
tree = big(3000)
small = root + "/small.cvc"
big(3).save(small)
def rate():
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < 0.5:
        cvcdb.load(small).close()
        count += 1
    return count / (time.perf_counter() - start)
alone = rate()
stop = threading.Event()
saved = [0]
def saves():
    while not stop.is_set():
        device.save(tree)
        saved[0] += 1
saver = threading.Thread(target=saves)
saver.start()
time.sleep(0.05)
beside = rate()
stop.set()
saver.join()
print(json.dumps({"alone": alone, "beside": beside, "saves": saved[0]}))
print("%.0f loads a second alone, %.0f beside the saves" % (alone, beside), file=sys.stderr)
"""


def test_loads_of_host_files_go_on_while_another_thread_saves_a_device(folder):
    done = run_python("import json\n" + RATES.replace("sys.argv[1]", repr(str(folder))))
    assert done.returncode == 0, done.stderr
    rates = json.loads(done.stdout)
    assert rates["saves"] > 0
    # A lock held across the saves would leave a load or two per save.
    assert rates["beside"] > 0.1 * rates["alone"], rates


NOWHERE = BIG + """
import os, json, sys, tempfile
tempfile.tempdir = os.environ["TMPDIR"]  # and not the first folder that works
db = big(20)
image = db.dumps()
again = cvcdb.loads(image)
text = cvcdb.from_json(db.to_json())
print(json.dumps({"reversed": again.configs == db.configs[::-1], "json": text == db,
                  "image": again.dumps() == cvcdb.Database.from_configs(db.configs[::-1]).dumps(),
                  "files": os.listdir(sys.argv[1])}))
"""


def test_loads_and_dumps_need_no_temporary_folder(folder):
    (folder / "cwd").mkdir()
    done = run_python("import json\n" + NOWHERE.replace("sys.argv[1]", repr(str(folder / "cwd"))),
                      env={"TMPDIR": str(folder / "nowhere")}, cwd=folder / "cwd")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"reversed": True, "json": True, "image": True,
                                       "files": []}
