"""The library's error boxes, made to appear by the test variant of the
library: each reaches Python as the message of an exception (never as text
on stderr), and no failure leaves a block on the heap."""

import errno
import json
import os
import subprocess
import sys

import pytest
from conftest import TESTING_LIBRARY

pytestmark = pytest.mark.skipif(TESTING_LIBRARY is None,
                                reason="CVCDB_TESTING_LIBRARY names no test variant")


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    folder = tmp_path_factory.mktemp("faults")
    child = os.path.join(os.path.dirname(__file__), "fault_child.py")
    done = subprocess.run([sys.executable, "-B", child, str(folder)], capture_output=True,
                          text=True, timeout=300,
                          env=dict(os.environ, CVCDB_LIBRARY=TESTING_LIBRARY))
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""  # no error box was printed
    return json.loads(done.stdout), str(folder)


@pytest.mark.parametrize("case, error, message, whole", [
    ("load, every allocation", "LoadError", "{folder}/db.cvc: Out of memory!!", "whole load"),
    ("merge, every allocation", "OutOfMemoryError", "Out of memory!!", "whole merge"),
    ("scan, every allocation", "LoadError", "{folder}/db.cvc: Out of memory!!", None),
    ("load, every working memory", "LoadError", "{folder}/db.cvc: Out of memory!!", "whole load"),
    ("save, every allocation", "SaveError", "{folder}/swept.cvc: Out of memory!!", None),
    ("save, every working memory", "SaveError", "{folder}/swept.cvc: Out of memory!!", None),
])
def test_each_failing_allocation_raises_or_leaves_the_whole_tree_and_leaks_nothing(
        report, case, error, message, whole):
    results, folder = report
    sweep = results[case]
    assert sweep and all(r["left"] == 0 for r in sweep)
    ended = [r["ended"] for r in sweep]
    assert all(e in (None, [error, message.format(folder=folder)]) for e in ended)
    assert [error, message.format(folder=folder)] in ended
    for r in sweep:
        if r["ended"] is not None:
            assert r["got"]["memory"] or error == "SaveError"
        elif whole is not None:
            # A load or merge that returned built every string: an allocation
            # that failed inside a list copy raised instead.
            assert r["got"] == results[whole]


@pytest.mark.parametrize("case, error, message", [
    ("load, all memory", "LoadError", "{folder}/db.cvc: Out of memory!!"),
    ("loads, all memory", "LoadError", "image: Out of memory!!"),
    ("save, full disk", "SaveError", "{folder}/db.cvc: Run out of disk space!!"),
    ("save, all memory", "SaveError", "{folder}/db.cvc: Out of memory!!"),

    ("device save, full disk", "SaveError",
     "{folder}/device/windows/zrapps1.cvc: Run out of disk space!!"),
    ("latest, all memory", "LoadError", "{folder}/device/windows/zrapps1.cvc: Out of memory!!"),
    ("convert, full disk", "SaveError",
     "{folder}/device/windows/zrapps1.cvc: Run out of disk space!!"),
])
def test_an_error_box_is_the_message_of_the_exception(report, case, error, message):
    results, folder = report
    result = dict(results[case])
    del result["got"]
    assert result == {"ended": [error, message.format(folder=folder)], "left": 0, "fired": 0}


def test_a_convert_that_runs_out_of_memory_raises_and_leaves_the_file(report):
    results = report[0]
    sweep = results["convert, every allocation"]
    unchanged = results["device file unchanged after each convert"]
    assert sweep and len(unchanged) >= len(sweep)
    for result, same in zip(sweep, unchanged):
        assert result["left"] == 0
        if result["ended"] is None:
            assert not same  # converted, and saved whole
        else:
            assert result["ended"][0] == "OutOfMemoryError" and result["got"]["memory"]
            assert same
    # Some failures fall in the load's strings, which give no box.
    assert ["OutOfMemoryError", "Out of memory!!"] in [r["ended"] for r in sweep]


def test_a_full_disk_is_errno_28_and_dumps_needs_no_disk(report):
    results = report[0]
    for case in ("save, full disk", "device save, full disk", "convert, full disk"):
        assert results[case]["got"]["errno"] == errno.ENOSPC, case
    assert results["dumps, full disk"]["ended"] is None


def test_a_failed_save_leaves_the_file_as_it_was(report):
    assert report[0]["file after the failed saves"] is True


def test_a_save_whose_folder_was_not_flushed_says_that_the_file_holds_the_new_content(report):
    results, folder = report
    case = results["save, folder not flushed"]
    assert case["ended"] == [
        "SaveError", "%s/flushed.cvc: written, but not for sure: the file holds the new content, "
        "but putting its folder on disk failed (%s): a crash now could still bring back the old "
        "content" % (folder, os.strerror(errno.EIO))]
    assert case["got"]["errno"] == errno.EIO and case["left"] == 0
    assert results["file after the unflushed save"] is True
