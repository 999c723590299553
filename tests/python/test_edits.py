"""Merge, removal, conversion and the queries on random trees, held
against what the tool makes of the same files."""

import json
import os
import shutil
import tempfile
from pathlib import Path

import pytest
from conftest import imported, needs_tool, run_tool, tool_text, trees
from hypothesis import given
from hypothesis import strategies as st

import cvcdb

pytestmark = needs_tool

majors = st.sampled_from([5, 0, -1, 50, 4294967295 - (1 << 32)])


def identifiers(tree):
    """An identifier of the tree (often) or another one."""
    present = sorted({r.app_id for c in tree for r in c.records}) or [0x10]
    return st.one_of(st.sampled_from(present), st.sampled_from([0x10, 0x80000060, 0x7]))


@given(trees, trees)
def test_a_merge_writes_what_the_tools_merge_writes(target, incoming):
    with tempfile.TemporaryDirectory() as name:
        into, source = imported(name, target, "into.cvc"), imported(name, incoming, "in.cvc")
        db, other = cvcdb.load(into), cvcdb.load(source)
        original, before = into.read_bytes(), other.dumps()
        changed = db.merge(other)
        run_tool("merge", source, "--into", into)
        # The tool writes nothing when the merge changes nothing.
        assert changed == (into.read_bytes() != original)
        if changed:
            assert db.dumps() == into.read_bytes()
        else:
            assert db.configs == cvcdb.loads(original).configs
        assert other.dumps() == before


@given(trees)
def test_a_database_merged_into_itself_gains_a_copy_of_itself(tree):
    db = cvcdb.from_json(json.dumps({"configs": []}))
    db.merge(cvcdb.Database.from_configs(tree))
    twice = cvcdb.Database.from_configs(db.configs)
    twice.merge(cvcdb.Database.from_configs(db.configs))
    db.merge(db)
    assert db.configs == twice.configs


@given(st.data(), trees)
def test_a_removal_leaves_what_the_tools_removal_leaves(data, tree):
    app_id, major = data.draw(identifiers(tree)), data.draw(majors)
    with tempfile.TemporaryDirectory() as name:
        path = imported(name, tree)
        db = cvcdb.load(path)
        unchanged = db.configs
        db.remove_apps(app_id, major)
        done = run_tool("remove", "%#x" % app_id, str(major), "--into", path)
        if done.returncode == 1:  # nothing to remove: the tool wrote nothing
            assert db.configs == unchanged
        elif not path.exists():  # no Config left: the tool deleted the file
            assert db.configs == []
        else:
            assert db.dumps() == path.read_bytes()


def device(folder, tree):
    """A device folder whose database the tool imported from `tree`."""
    root = Path(folder) / "device"
    (root / "windows").mkdir(parents=True)
    shutil.copy(imported(folder, tree), root / "windows" / "zrapps1.cvc")
    return root


@given(st.data(), trees)
def test_the_queries_answer_as_the_tool_answers(data, tree):
    app_id, major = data.draw(identifiers(tree)), data.draw(st.one_of(st.none(), majors))
    with tempfile.TemporaryDirectory() as name:
        root = device(name, tree)
        with_major = [] if major is None else ["--major", str(major)]
        told = json.loads(run_tool("latest", "%#x" % app_id, "--root", root, "--json",
                                   *with_major).stdout)
        latest = cvcdb.Device(root).latest(app_id, major)
        assert latest.found == told["installed"]
        if latest.found:
            assert (latest.version, latest.suite) == (tool_text(told["version"]),
                                                     tool_text(told["suite"]))
        else:
            assert latest.version is None
        # The same answer from the loaded tree, without a device.
        assert cvcdb.load(root / "windows" / "zrapps1.cvc").latest(app_id, major) == latest
        rom = json.loads(run_tool("rominfo", "%#x" % app_id, root / "windows" / "zrapps1.cvc",
                                  "--json").stdout)
        answer = cvcdb.load(root / "windows" / "zrapps1.cvc").rom_info(app_id)
        assert (answer is not None) == rom["found"]
        if answer is not None:
            assert answer == (tool_text(rom["rom"]), tool_text(rom["version"]))


@given(st.data(), trees)
def test_a_conversion_writes_what_the_tools_conversion_writes(data, tree):
    old_id = data.draw(identifiers(tree))
    new_id = data.draw(st.sampled_from([0x10, 0x99, old_id]))
    with tempfile.TemporaryDirectory() as name:
        root = device(name, tree)
        mine = Path(name) / "mine"
        shutil.copytree(root, mine)
        database = Path("windows") / "zrapps1.cvc"
        original = (root / database).read_bytes()
        assert cvcdb.Device(mine).convert(old_id, new_id) is True
        if old_id == new_id:
            # The library saves what it loaded, Configs reversed, when a record
            # holds the identifier, though none changes, which the tool need not do.
            held = any(r.app_id == old_id for c in tree for r in c.records)
            assert (mine / database).read_bytes() == (
                cvcdb.loads(original).dumps() if held else original)
        else:
            run_tool("convert", "%#x" % old_id, "%#x" % new_id, "--root", root)
            assert (mine / database).read_bytes() == (root / database).read_bytes()


# The worked cases of the queries, on one device.
DEVICE = [
    cvcdb.Config("5.2.1059.0", [cvcdb.Record(0x10, 0, None, None, ["ROM", "5.2 ROM"]),
                                cvcdb.Record(0x80000F9F)]),
    cvcdb.Config("5.10", [cvcdb.Record(0x80000010, 0, 1, 0, ["x"])]),
    cvcdb.Config("6.1", [cvcdb.Record(0x80000060), cvcdb.Record(0x20, 0, 0)]),
]


@pytest.mark.parametrize("app_id, major, expected", [
    (0x10, None, ("5.10.0", "5.2.1059")),       # bit 31 of a record is no obstacle
    (0x10, 5, ("5.10.0", "5.2.1059")),
    (0x10, 6, (None, None)),
    (0x20, None, ("6.1.0", "6.1.0")),           # 0x20 belongs to the suite 0x80000060
    (0x99, None, (None, "5.2.1059")),           # not installed: "0.0.0", the suite's answer
    (0x80000F9F, None, ("5.2.1059", "6.1.0")),  # a suite's own suite is 0x80000060
])
def test_latest_fills_its_texts_as_the_library_does(app_id, major, expected, folder):
    device = cvcdb.Device(folder)
    (folder / "windows").mkdir()
    device.save(cvcdb.Database.from_configs(DEVICE))
    answer = device.latest(app_id, major)
    version, suite = expected
    assert answer == cvcdb.Latest(version is not None, version, suite)
    assert isinstance(answer, tuple) and answer.found is (version is not None)
    assert device.load().latest(app_id, major) == answer


@pytest.mark.parametrize("app_id, expected", [
    (0x10, ("5.2 ROM", "5.2.1059.0")),
    (0x80000010, ("x", "5.10")),
    (0x20, None),          # a first count of 0 does not count
    (0x99, None),
])
def test_rom_info_answers_from_the_tree(app_id, expected):
    assert cvcdb.Database.from_configs(DEVICE).rom_info(app_id) == expected


@pytest.mark.parametrize("name, rom, expected", [
    ("beta", "r", (None, None)),         # no version above 0.0.0.0: neither buffer is written
    ("5.2", "\uffff", ("\uffff", "5.2")),  # a text of one U+FFFF is a written text
    ("5.2", "", ("", "5.2")),
])
def test_rom_info_tells_a_text_it_wrote_from_one_it_never_wrote(name, rom, expected):
    db = cvcdb.Database.from_configs([cvcdb.Config(name, [cvcdb.Record(0x10, 0, 1, 0, [rom])])])
    assert db.rom_info(0x10) == expected


def test_device_paths_follow_the_folders_that_exist(folder):
    device = cvcdb.Device(folder)
    assert device.path == str(folder / "windows" / "zrapps1.cvc")
    (folder / "Storage" / "windows").mkdir(parents=True)
    assert device.path == str(folder / "Storage" / "windows" / "zrapps1.cvc")
    (folder / "IPSM" / "windows").mkdir(parents=True)
    device.save(cvcdb.Database.from_configs(DEVICE))
    assert (folder / "IPSM" / "windows" / "zrapps1.cvc").exists()
    assert device.load().configs == list(reversed(DEVICE))
    assert device.root == str(folder) and repr(device) == "cvcdb.Device(%r)" % str(folder)


def test_a_device_without_a_database_cannot_answer(folder):
    device = cvcdb.Device(folder)
    for attempt in (device.load, lambda: device.latest(0x10), lambda: device.latest(0x10, 5)):
        with pytest.raises(cvcdb.LoadError, match="zrapps1.cvc: no such file"):
            attempt()
    assert device.convert(0x10, 0x20) is False


@pytest.mark.parametrize("name", [b"dev\xff", "d\u00e9v".encode(), b"\\dev"])
def test_a_device_root_is_taken_byte_for_byte(name, folder):
    root = os.path.join(os.fsencode(folder), name)
    os.makedirs(os.path.join(root, b"windows"))
    for path in (root, os.fsdecode(root)):
        device = cvcdb.Device(path)
        device.save(cvcdb.Database.from_configs(DEVICE))
        assert os.fsencode(device.path) == os.path.join(root, b"windows", b"zrapps1.cvc")
        assert device.load().configs == list(reversed(DEVICE))
        assert device.latest(0x20) == cvcdb.Latest(True, "6.1.0", "6.1.0")
