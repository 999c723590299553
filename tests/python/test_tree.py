"""A loaded tree as plain values, its image bytes and its JSON, held
against what the tool shows and writes."""

import copy
import dataclasses
import json
import pickle
import struct
import tempfile
from pathlib import Path

import pytest
from conftest import imported, loaded_view, needs_tool, tool_export, trees, units_text
from hypothesis import given

import cvcdb

pytestmark = needs_tool


@given(trees)
def test_a_loaded_tree_reads_as_the_tool_shows_it(tree):
    with tempfile.TemporaryDirectory() as name:
        path = imported(name, tree)
        with cvcdb.load(path) as db:
            assert db.configs == loaded_view(path)
            assert db.to_json() == tool_export(path)
            saved = Path(name) / "saved.cvc"
            db.save(saved)
            assert db.dumps() == saved.read_bytes()
            # Loading what a save wrote reverses the Configs once more.
            assert cvcdb.loads(db.dumps()).configs == list(reversed(db.configs))
            assert cvcdb.Database.from_configs(db.configs).dumps() == db.dumps()


def test_the_worked_example_is_written_as_its_72_bytes():
    record = cvcdb.Record(16, 0, 1, 0, ["ab"], [])
    image = cvcdb.Database.from_configs([cvcdb.Config("10", [record])]).dumps()
    expected = struct.pack("<3I", 24, 12, 0) + "10".encode("utf-16-le") + bytes(8)
    expected += struct.pack("<7I", 16, 0, 1, 0, 52, 0, 0) + struct.pack("<2I", 60, 0)
    expected += "ab".encode("utf-16-le") + bytes(8)
    assert image == expected


@pytest.mark.parametrize("first_count, first", [
    (3, ["a", "b"]),     # a count above its list is kept, with the strings there are
    (None, ["a", "b"]),  # a count left out follows its list
    (0, []),
    (-1, []),
    (2, ["", ""]),       # empty strings, trailing ones too
])
def test_counts_are_written_as_given(first_count, first):
    tree = [cvcdb.Config("5.2.1059.0", [cvcdb.Record(0x10, 3, first_count, None, first, ["x"])])]
    built = cvcdb.Database.from_configs(tree)
    assert built.configs == tree
    (config,) = cvcdb.loads(built.dumps()).configs
    count = len(first) if first_count is None else first_count
    assert config.records == (cvcdb.Record(0x10, 3, count, 1, first, ["x"]),)


@pytest.mark.parametrize("first_count, first", [(1, ["a", "b"]), (0, ["a"]), (-1, ["a"])])
def test_a_list_longer_than_its_explicit_count_is_refused_naming_the_record(first_count, first):
    with pytest.raises(ValueError, match="record of 0x00000010 holds %d strings in first, more "
                                         "than its first_count %d" % (len(first), first_count)):
        cvcdb.Record(0x10, 0, first_count, None, first)


def test_a_string_appended_to_a_record_is_saved():
    # Values are frozen: a list grows only in a new Record, whose count
    # follows the list when it is left out, or is refused when it is short.
    record = cvcdb.Record(0x10, 0, None, None, ["5.2 ROM"])
    with pytest.raises(AttributeError):
        record.first.append("x")
    with pytest.raises(dataclasses.FrozenInstanceError):
        record.first_count = 2
    with pytest.raises(ValueError, match="record of 0x00000010"):
        dataclasses.replace(record, first=record.first + ("x",))
    grown = dataclasses.replace(record, first=record.first + ("x",), first_count=None)
    assert grown.first_count == 2
    db = cvcdb.Database.from_configs([cvcdb.Config("5.2", [grown])])
    assert cvcdb.loads(db.dumps()).configs[0].records[0].first == ("5.2 ROM", "x")
    assert '"x"' in db.to_json() and '"firstCount": 2' in db.to_json()


def test_values_are_hashable_and_equal_by_content():
    one = cvcdb.Config("5.1", [cvcdb.Record(0x10, 0, None, None, ["a"])])
    two = cvcdb.Config("5.1", (cvcdb.Record(0x10, first=("a",)),))
    assert one == two and hash(one) == hash(two) and len({one, two}) == 1
    assert one.records[0].first == ("a",) and isinstance(one.records, tuple)


LONE = [units_text([0xD800]), units_text([0x41, 0xDFFF]), units_text([0xDC80, 0xDCFF]),
        units_text([0xDE00, 0xD83D])]


@pytest.mark.parametrize("text", LONE)
def test_lone_surrogates_survive_the_tree_the_image_and_the_json(text, folder):
    tree = [cvcdb.Config(text, [cvcdb.Record(0x10, 0, None, None, [text, "5" + text], [text])])]
    built = cvcdb.Database.from_configs(tree)
    assert built.configs == tree
    again = cvcdb.loads(built.dumps())
    assert again.configs == tree
    assert cvcdb.from_json(again.to_json()).configs == tree
    path = folder / "lone.cvc"
    again.save(path)
    assert loaded_view(path) == tree
    assert '"utf16"' in again.to_json()


def test_configs_are_plain_values_that_build_a_new_tree():
    db = cvcdb.Database.from_configs([cvcdb.Config("5.1", [cvcdb.Record(0x10)])])
    configs = db.configs
    configs.append(cvcdb.Config("6.0"))
    assert db.configs == [cvcdb.Config("5.1", [cvcdb.Record(0x10, 0, 0, 0, [], [])])]
    assert cvcdb.Database.from_configs(configs).configs == configs
    assert repr(cvcdb.Database.from_configs(configs)) == "<cvcdb.Database of 2 configurations>"


def test_a_database_is_a_sequence_of_its_configs():
    tree = [cvcdb.Config("5.1", [cvcdb.Record(0x10)]), cvcdb.Config("6.0")]
    db = cvcdb.Database.from_configs(tree)
    assert len(db) == 2 and list(db) == tree and db[1] == tree[1] and db[-1:] == (tree[1],)
    assert db == cvcdb.Database.from_configs(tree) and db != cvcdb.Database()
    assert db.configs is not db.configs and db.configs == db.configs
    db.remove_apps(0x99, 6)  # no record of 0x99: the empty Config of 6 goes
    assert list(db) == tree[:1] and len(db) == 1
    assert cvcdb.loads(db.dumps()) == db  # one Config: the order cannot tell


@pytest.mark.parametrize("make, error, message", [
    (lambda: cvcdb.Config(b"5.1"), TypeError, "Config.name must be a str, not bytes"),
    (lambda: cvcdb.Config("5\0.1"), ValueError, "Config.name cannot hold U"),
    (lambda: cvcdb.Config("5.1", [{"app_id": 1}]), TypeError, r"Config.records\[0\] must be"),
    (lambda: cvcdb.Config("5.1", cvcdb.Record(1)), TypeError, "Config.records must be"),
    (lambda: cvcdb.Record(-1), ValueError, "Record.app_id must be from 0"),
    (lambda: cvcdb.Record(1 << 32), ValueError, "Record.app_id"),
    (lambda: cvcdb.Record(True), TypeError, "Record.app_id must be an int, not bool"),
    (lambda: cvcdb.Record("16"), TypeError, "Record.app_id must be an int, not str"),
    (lambda: cvcdb.Record(1.0), TypeError, "Record.app_id must be an int, not float"),
    (lambda: cvcdb.Record(1, 1 << 32), ValueError, "Record.features"),
    (lambda: cvcdb.Record(1, 0, 1 << 31), ValueError, "Record.first_count"),
    (lambda: cvcdb.Record(1, 0, None, -(1 << 31) - 1), ValueError, "Record.second_count"),
    (lambda: cvcdb.Record(1, first="abc"), TypeError, "Record.first must be a sequence of str"),
    (lambda: cvcdb.Record(1, first=5), TypeError, "Record.first must be a sequence of str"),
    (lambda: cvcdb.Record(1, 0, None, None, [3]), TypeError, r"Record.first\[0\] must be a str"),
    (lambda: cvcdb.Record(1, 0, None, None, [], ["a\0"]), ValueError, r"Record.second\[0\]"),
    (lambda: cvcdb.Database.from_configs([{"name": "5.1"}]), TypeError,
     r"configs\[0\] must be a cvcdb.Config, not dict"),
])
def test_values_that_do_not_fit_the_tree_are_refused_naming_the_field(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_an_empty_database_holds_nothing_and_is_never_written(folder):
    db = cvcdb.Database()
    assert db.configs == [] and db.rom_info(0x10) is None
    assert json.loads(db.to_json()) == {"configs": []}
    for attempt in (db.dumps, lambda: db.save(folder / "empty.cvc")):
        with pytest.raises(cvcdb.SaveError) as raised:
            attempt()
        assert raised.value.errno is None
    assert not (folder / "empty.cvc").exists()


@pytest.mark.parametrize("length", [63, 64, 65, 127, 128, 129, 2047, 2048, 2049, 5000])
@pytest.mark.parametrize("last", ["a", "\ud800", "\U0001F600"])
def test_long_strings_are_read_whole(length, last):
    text = "5" * (length - 1) + last
    tree = [cvcdb.Config(text, [cvcdb.Record(0x10, 0, None, None, [text] * 3, [text[:-1]])])]
    assert cvcdb.Database.from_configs(tree).configs == tree
    assert cvcdb.loads(cvcdb.Database.from_configs(tree).dumps()).configs == tree
    assert cvcdb.Database.from_configs(tree).rom_info(0x10) == (text, text)


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy,
                                       lambda db: pickle.loads(pickle.dumps(db))])
def test_a_copy_is_a_tree_of_its_own(duplicate):
    tree = [cvcdb.Config("5.1", [cvcdb.Record(0x10, 0, None, None, ["a"])]), cvcdb.Config("6.0")]
    original = cvcdb.Database.from_configs(tree)
    again = duplicate(original)
    original.remove_apps(0x10, 6)
    original.close()
    assert again.configs == tree and again.dumps() == cvcdb.Database.from_configs(tree).dumps()


def test_the_documented_orders_hold(folder):
    tree = [cvcdb.Config("5.1"), cvcdb.Config("5.2"), cvcdb.Config("6.0")]
    db = cvcdb.Database.from_configs(tree)
    assert cvcdb.loads(db.dumps()).configs == tree[::-1]
    assert cvcdb.from_json(db.to_json()).configs == tree
    (folder / "dumped.cvc").write_bytes(db.dumps())
    # The export of dumps()'s bytes lists the Configs in db.configs' order,
    # to_json() in the reverse.
    assert [c["name"] for c in json.loads(tool_export(folder / "dumped.cvc"))["configs"]] == \
        ["5.1", "5.2", "6.0"]
    assert [c["name"] for c in json.loads(db.to_json())["configs"]] == ["6.0", "5.2", "5.1"]
