"""What a load or a save that fails says, host paths taken byte for byte,
and the use of a closed database."""

import errno
import json
import os
import re
import shutil
import socket
import struct

import pytest
from conftest import PACKAGE_DIR, loaded_view, needs_tool, run_python, run_tool, tool_json

import cvcdb

TREE = [cvcdb.Config("5.2.1059.0", [cvcdb.Record(0x10, 0, None, None, ["5.2 ROM"])])]


def fifo(folder):
    os.mkfifo(folder / "fifo.cvc")
    return "fifo.cvc"


def sock(folder):
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(folder / "sock.cvc"))
    return "sock.cvc"


def bad_link(folder):
    # One Config whose name lies past the end of the file.
    (folder / "bad.cvc").write_bytes(struct.pack("<3I", 0, 400, 0))
    return "bad.cvc"


def short(folder):
    (folder / "short.cvc").write_bytes(b"\0" * 11)
    return "short.cvc"


def a_folder(folder):
    (folder / "dir.cvc").mkdir()
    return "dir.cvc"


def below_a_file(folder):
    (folder / "file").write_bytes(b"")
    return "file/db.cvc"


# Why a load failed, the tool's words for it, and the OSError that the
# LoadError is too (None: a LoadError alone).
@pytest.mark.parametrize("make, message, oserror", [
    (lambda folder: "missing.cvc", "missing.cvc: no such file", "FileNotFoundError 2"),
    (a_folder, "dir.cvc: is a directory", "IsADirectoryError 21"),
    (fifo, "fifo.cvc: not a regular file (a device, FIFO or socket)", None),
    (sock, "sock.cvc: not a regular file (a device, FIFO or socket)", None),
    (below_a_file, "file/db.cvc: cannot be read: Not a directory", "NotADirectoryError 20"),
    (bad_link, "bad.cvc: malformed: ", None),
    (short, "short.cvc: malformed: ", None),
])
def test_a_load_that_fails_says_why_as_the_tool_does(make, message, oserror, folder, monkeypatch):
    monkeypatch.chdir(folder)
    name = make(folder)
    # A FIFO with no writer would hang a reader: the load runs in a child
    # that a timeout ends.
    done = run_python(
        "import cvcdb\ntry:\n  cvcdb.load(%r)\nexcept cvcdb.LoadError as e:\n"
        "  kind = [c.__name__ for c in type(e).__mro__ if c.__module__ == 'builtins']\n"
        "  print(e, e.filename == %r, '%%s %%s' %% (kind[0], e.errno) if isinstance(e, OSError)"
        " else None, sep='|')" % (name, name), cwd=folder)
    assert done.returncode == 0, done.stderr
    text, named, kind = done.stdout.rstrip().split("|")
    assert text.startswith(message) and named == "True" and kind == str(oserror)
    told = run_tool("show", name, cwd=folder, check=False).stderr.decode()
    if "malformed" not in message:
        assert told == "cvcdb: %s\n" % text
    else:  # the tool points at inspect, whose words the package gives
        assert text in run_tool("inspect", name, cwd=folder, check=False).stderr.decode()


def test_a_malformed_image_carries_inspects_fault(folder):
    bad_link(folder)
    with pytest.raises(cvcdb.LoadError) as raised:
        cvcdb.load(folder / "bad.cvc")
    report = json.loads(run_tool("inspect", "--json", folder / "bad.cvc", check=False).stdout)
    assert raised.value.fault == report["fault"] and report["fault"]["link"] == 4
    assert cvcdb.inspect((folder / "bad.cvc").read_bytes(), str(folder / "bad.cvc"),
                         pieces=True) == report


@pytest.mark.parametrize("data", [b"", b"\0" * 11, struct.pack("<3I", 24, 12, 0) + b"a\0"])
def test_image_bytes_that_do_not_load_are_a_load_error(data):
    with pytest.raises(cvcdb.LoadError, match="^image: malformed") as raised:
        cvcdb.loads(data)
    assert raised.value.filename is None


@needs_tool
@pytest.mark.parametrize("name", [b"\xff\xfe.cvc", "caf\u00e9.cvc".encode(), b"\\windows.cvc",
                                  b"a\xed\xa0\x80b.cvc", b"\xc0\xaf.cvc", b"-.cvc"])
def test_host_names_are_taken_byte_for_byte_as_the_tool_takes_them(name, folder, monkeypatch):
    monkeypatch.chdir(folder)
    cvcdb.Database.from_configs(TREE).save(name)
    assert os.listdir(b".") == [name]
    for path in (name, os.fsdecode(name), folder / os.fsdecode(name)):
        assert cvcdb.load(path).configs == TREE
    assert loaded_view(os.path.abspath(name)) == TREE
    os.remove(name)
    (folder / "tree.json").write_text(tool_json(TREE))
    run_tool("import", folder / "tree.json", "-o", os.path.abspath(name))
    assert cvcdb.load(name).configs == TREE


def test_a_path_holding_a_nul_is_refused():
    for attempt in (lambda: cvcdb.load("a\0b"), lambda: cvcdb.Database().save(b"a\0b"),
                    lambda: cvcdb.Device("a\0b")):
        with pytest.raises(ValueError):
            attempt()


@pytest.mark.parametrize("target, error", [
    ("missing/db.cvc", errno.ENOENT),
    ("file/db.cvc", errno.ENOTDIR),
])
def test_a_failed_save_carries_errno_and_the_file_name(target, error, folder, monkeypatch):
    monkeypatch.chdir(folder)
    (folder / "file").write_bytes(b"")
    with pytest.raises(cvcdb.SaveError) as raised:
        cvcdb.Database.from_configs(TREE).save(target)
    assert (raised.value.errno, raised.value.filename) == (error, target)
    assert isinstance(raised.value, OSError) and isinstance(raised.value, cvcdb.Error)
    assert raised.value.strerror == os.strerror(error)
    assert str(raised.value) == "%s: could not be written: %s" % (target, os.strerror(error))


def twins(folder):
    (folder / "dir.cvc").write_bytes(b"old")
    os.link(folder / "dir.cvc", folder / "twin.cvc")


@pytest.mark.parametrize("make, reason", [
    (lambda folder: (folder / "dir.cvc").mkdir(), "it is a directory"),
    (twins, "it has 2 hard links, whose other names would keep the old content"),
    (lambda folder: os.mkfifo(folder / "dir.cvc"),
     "it is not a regular file (a device, FIFO or socket)"),
])
def test_a_save_that_the_library_refuses_says_what_stands_there_as_the_tool_does(
        make, reason, folder):
    make(folder)
    with pytest.raises(cvcdb.SaveError) as raised:
        cvcdb.Database.from_configs(TREE).save(folder / "dir.cvc")
    assert raised.value.filename == str(folder / "dir.cvc") and raised.value.strerror == reason
    (folder / "in.json").write_text(tool_json(TREE))
    told = run_tool("import", folder / "in.json", "-o", folder / "dir.cvc", check=False)
    assert told.stderr.decode() == "cvcdb: %s\n" % raised.value


def copied_package(folder):
    """The package and the library in a folder that any user may read."""
    shutil.copytree(PACKAGE_DIR / "cvcdb", folder / "site" / "cvcdb")
    shutil.copy(os.environ["CVCDB_LIBRARY"], folder / "libcvcdb.so.0")
    for where, _, files in os.walk(folder):
        os.chmod(where, 0o755)
        for name in files:
            os.chmod(os.path.join(where, name), 0o644)
    return {"PYTHONPATH": str(folder / "site"), "CVCDB_LIBRARY": str(folder / "libcvcdb.so.0")}


def test_what_the_user_may_not_read_or_write_is_an_error_with_the_systems_reason(folder):
    env = copied_package(folder)
    (folder / "closed" / "windows").mkdir(parents=True, mode=0o755)
    device = cvcdb.Device(folder / "closed")
    device.save(cvcdb.Database.from_configs(TREE))
    cvcdb.Database.from_configs(TREE).save(folder / "closed" / "db.cvc")
    os.chmod(folder / "closed" / "db.cvc", 0)
    if os.geteuid() != 0:
        for closed in (folder / "closed", folder / "closed" / "windows"):
            os.chmod(closed, 0o555)
    code = """import cvcdb
root = %r
try:
    cvcdb.load(root + "/db.cvc")
except PermissionError as error:
    print(error, isinstance(error, cvcdb.LoadError), error.errno,
          error.filename == root + "/db.cvc")
try:
    cvcdb.Database.from_configs([cvcdb.Config("5.1")]).save(root + "/new.cvc")
except cvcdb.SaveError as error:
    print(error.errno, error.filename == root + "/new.cvc")
device = cvcdb.Device(root)
print(device.convert(0x99, 0x98))
try:
    device.convert(0x10, 0x11)
except cvcdb.SaveError as error:
    print(error.errno, error.filename == device.path)
""" % str(folder / "closed")
    done = run_python(code, env=env, user=65534, cwd=folder)
    assert done.stdout.splitlines() == [
        "%s/closed/db.cvc: cannot be read: Permission denied True %d True"
        % (folder, errno.EACCES),
        "%d True" % errno.EACCES, "True", "%d True" % errno.EACCES], done.stderr
    assert device.load().configs == list(reversed(TREE))


def test_a_closed_database_is_refused_and_with_closes(folder):
    with cvcdb.Database.from_configs(TREE) as db:
        assert not db.closed
    assert db.closed and repr(db) == "<cvcdb.Database (closed)>"
    for attempt in (lambda: db.configs, db.dumps, db.to_json, lambda: db.save(folder / "x"),
                    lambda: db.rom_info(1), lambda: db.remove_apps(1, 5),
                    lambda: db.merge(cvcdb.Database()), lambda: cvcdb.Database().merge(db),
                    lambda: cvcdb.Device(folder).save(db)):
        with pytest.raises(ValueError, match="closed"):
            attempt()
    db.close()


@pytest.mark.parametrize("attempt", [
    lambda db: db.rom_info(1 << 32), lambda db: db.rom_info(-1),
    lambda db: db.remove_apps(1, 1 << 31), lambda db: db.remove_apps(-1, 5),
    lambda db: cvcdb.Device(".").latest(1, -(1 << 31) - 1),
    lambda db: cvcdb.Device(".").convert(0, 1 << 32),
])
def test_numbers_outside_the_libraries_widths_are_refused(attempt):
    with pytest.raises(ValueError):
        attempt(cvcdb.Database.from_configs(TREE))


def test_merge_takes_a_database():
    with pytest.raises(TypeError):
        cvcdb.Database().merge(TREE)


@pytest.mark.parametrize("name, shown", [
    (b"missing/\xff.cvc", "missing/\\xFF.cvc"),
    ("missing/\udcff.cvc", "missing/\\xFF.cvc"),
    ("missing/caf\u00e9.cvc", "missing/caf\u00e9.cvc"),
])
def test_a_failed_save_shows_the_name_that_was_given(name, shown, folder, monkeypatch):
    monkeypatch.chdir(folder)
    with pytest.raises(cvcdb.SaveError) as raised:
        cvcdb.Database.from_configs(TREE).save(name)
    assert str(raised.value) == "%s: could not be written: %s" % (shown, os.strerror(errno.ENOENT))
    assert raised.value.filename == name
    with pytest.raises(cvcdb.LoadError, match="^%s: no such file$" % re.escape(shown)):
        cvcdb.load(name)
