"""cvcdb.scan, the fleet pass: for every file the answers that load(),
rom_info(), latest() and merge() give file by file, without a file
written."""

import os

import pytest
from conftest import app_ids, trees
from hypothesis import given
from hypothesis import strategies as st

import cvcdb


def one_by_one(path, app_id, major, update):
    """What scan() should tell of `path`, asked file by file."""
    try:
        db = cvcdb.load(path)
    except cvcdb.LoadError as error:
        return ("error", type(error), str(error), error.fault, getattr(error, "errno", None))
    with db:
        return (db.rom_info(app_id), db.latest(app_id, major),
                None if update is None else db.merge(update))


def told(answer):
    error = answer.error
    if error is not None:
        assert (answer.rom, answer.latest, answer.changed) == (None, None, None)
        return ("error", type(error), str(error), error.fault, getattr(error, "errno", None))
    return (answer.rom, answer.latest, answer.changed)


def damaged_fleet(folder, good):
    """`good` (paths) with a cut-off image, bytes that are no image, a
    missing file and a folder between them."""
    image = good[0].read_bytes()
    (folder / "cut.cvc").write_bytes(image[:-5])
    (folder / "junk.cvc").write_bytes(b"\1" * 40)
    (folder / "dir.cvc").mkdir()
    return [good[0], folder / "cut.cvc", folder / "missing.cvc", *good[1:2], folder / "dir.cvc",
            folder / "junk.cvc", *good[2:]]


@given(fleet=st.lists(trees, min_size=3, max_size=5), update=trees, app_id=app_ids,
       major=st.sampled_from([None, 5, 0, -1]), batch=st.sampled_from([1, 2, 64]),
       merging=st.booleans())
def test_each_answer_is_what_the_file_gives_one_call_at_a_time(tmp_path_factory, fleet, update,
                                                                app_id, major, batch, merging):
    folder = tmp_path_factory.mktemp("fleet")
    good = []
    for n, configs in enumerate(fleet):
        good.append(folder / ("%d.cvc" % n))
        cvcdb.Database.from_configs(configs).save(good[-1])
    paths = damaged_fleet(folder, good)
    incoming = cvcdb.Database.from_configs(update) if merging else None
    answers = list(cvcdb.scan(paths, app_id, major, incoming, batch=batch))
    assert [a.file for a in answers] == paths
    for path, answer in zip(paths, answers):
        assert told(answer) == one_by_one(path, app_id, major, incoming), path


def test_the_errors_are_load_s_with_inspect_s_fault(folder):
    good = [folder / ("%d.cvc" % n) for n in range(3)]
    for path in good:
        cvcdb.Database.from_configs([cvcdb.Config("5.2.1100.0", [cvcdb.Record(0x10)])]).save(path)
    answers = {os.path.basename(a.file): a for a in cvcdb.scan(damaged_fleet(folder, good), 0x10)}
    assert isinstance(answers["missing.cvc"].error, FileNotFoundError)
    assert isinstance(answers["dir.cvc"].error, IsADirectoryError)
    cut = answers["cut.cvc"].error
    assert cut.fault == cvcdb.inspect((folder / "cut.cvc").read_bytes())["fault"]
    assert cut.fault is not None and cut.filename == str(folder / "cut.cvc")
    assert answers["0.cvc"].error is None and answers["0.cvc"].latest.found


def test_a_merge_that_changes_the_database_writes_nothing(folder):
    path = folder / "device.cvc"
    cvcdb.Database.from_configs([cvcdb.Config("5.2.1100.0", [cvcdb.Record(0x10)])]).save(path)
    before = path.read_bytes(), os.stat(path).st_mtime_ns, os.stat(path).st_ino
    update = cvcdb.Database.from_configs([cvcdb.Config("5.2.1100.0", [
        cvcdb.Record(0x10, 0, None, None, ["5.2.1100 ROM"])])])
    same = cvcdb.Database.from_configs([cvcdb.Config("5.2.1100.0", [cvcdb.Record(0x10)])])
    assert [a.changed for a in cvcdb.scan([path], 0x10, update=update)] == [True]
    assert [a.changed for a in cvcdb.scan([path], 0x10, update=same)] == [False]
    assert [a.changed for a in cvcdb.scan([path], 0x10, update=cvcdb.Database())] == [False]
    assert (path.read_bytes(), os.stat(path).st_mtime_ns, os.stat(path).st_ino) == before
    assert sorted(os.listdir(folder)) == ["device.cvc"]
    assert len(update) == 1 and len(update[0].records[0].first) == 1  # the update stays


def closed():
    database = cvcdb.Database.from_configs([cvcdb.Config("5.0", [])])
    database.close()
    return database


@pytest.mark.parametrize("call, error", [
    (lambda p: cvcdb.scan(p, 0x10, update=[]), TypeError),
    (lambda p: cvcdb.scan(p, 0x10, batch=0), ValueError),
    (lambda p: cvcdb.scan(p, -1), ValueError),
    (lambda p: cvcdb.scan(p, 0x10, major="5"), TypeError),
    (lambda p: list(cvcdb.scan([b"a\0b"], 0x10)), ValueError),
    (lambda p: list(cvcdb.scan(p, 0x10, update=closed())), ValueError),
])
def test_wrong_arguments_are_refused(folder, call, error):
    with pytest.raises(error):
        call([folder / "none.cvc"])
