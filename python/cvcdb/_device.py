"""A host folder that stands for a device's file system."""

import ctypes
import errno
import os
from typing import Optional, Tuple

from . import _library, _tree
from ._database import Database, PathLike, _identity, latest_answer, loaded, saved
from ._errors import Error, OutOfMemoryError
from ._host import boxes_of_call, device_call
from ._values import Latest, signed, word

_lib = _library.lib
_core = _library.core
_held_core = _library.held_core

_OUT_OF_MEMORY = "Out of memory!!"


def _holds(app_id: int) -> bool:
    """Whether a record of the device database carries `app_id`;
    OutOfMemoryError, before anything is converted, when the load that
    tells ran out of memory."""
    with boxes_of_call() as boxes:
        _held_core.CvcdbCoreBeginWholeTree()
        head = _lib.OpenDatabase(None)
        whole = _held_core.CvcdbCoreTreeIsWhole()
    if boxes or not whole:
        _lib.FreeDatabase(head)
        raise OutOfMemoryError("; ".join(boxes) or _OUT_OF_MEMORY)
    try:
        return any(r.app_id == app_id for c in _tree.read_tree(head) for r in c.records)
    finally:
        _lib.FreeDatabase(head)


def _contents(name: bytes) -> Optional[Tuple[int, int, int, int]]:
    """What tells the file at `name` from the one a save puts in its place."""
    try:
        info = os.stat(name)
    except OSError:
        return None
    return info.st_dev, info.st_ino, info.st_mtime_ns, info.st_ctime_ns


class Device:
    """The device whose file system is the host folder `root` (str, bytes
    or os.PathLike; made absolute now, so that a later chdir does not move
    it). Its database is the default one below that folder, at the path
    that the library chooses anew on each call (CvcdbSetDeviceRoot).

    The library's device root is one setting for the whole process: each
    call of a Device sets it under one lock of the package, so Device
    objects with different roots may be used from several threads (their
    calls take turns; calls on host files and bytes do not wait for them).
    """

    def __init__(self, root: PathLike) -> None:
        self._root = os.path.abspath(_library.host_bytes(root))

    @property
    def root(self) -> str:
        """The device's folder, absolute, as a str."""
        return os.fsdecode(self._root)

    def _path(self) -> bytes:
        buffer = (_library.WideChar * _library.PATH_UNITS)()
        _lib.CvcdbDefaultDatabasePath(buffer)
        device_path = _library.buffer_text(buffer).replace("\\", "/")
        root = b"" if self._root == b"/" else self._root
        return root + device_path.encode("utf-8", "surrogateescape")

    @property
    def path(self) -> str:
        """The host path of the device database (zrapps1.cvc in the first
        of IPSM/windows, Storage/windows that exists, else windows)."""
        with device_call(self._root):
            return os.fsdecode(self._path())

    def load(self) -> Database:
        """OpenDatabase of the device database; LoadError says why not."""
        with device_call(self._root) as boxes:
            _held_core.CvcdbCoreBeginWholeTree()
            head = _lib.OpenDatabase(None)
            whole = _held_core.CvcdbCoreTreeIsWhole()
            name = self._path()
        return Database._adopt(loaded(head, whole, boxes, os.fsdecode(name), name=name))

    def save(self, database: Database) -> None:
        """SaveDatabase of `database` as the device database; SaveError
        with `errno`, `filename` and the tool's reason when it fails."""
        head = database._live()
        with device_call(self._root) as boxes:
            name = self._path()
            before = _identity(name)
            ctypes.set_errno(0)
            result = _lib.SaveDatabase(None, head)
            reason = ctypes.get_errno()
        saved(result, reason, boxes, head, os.fsdecode(name), name, before)

    def latest(self, app_id: int, major: Optional[int] = None) -> Latest:
        """GetLatestVersionStr, or GetLatestVersionStrEx with `major`:
        Latest(found, version, suite), version None when the application
        is not installed, suite None when its suite has no version.
        LoadError when no database could be loaded."""
        app_id = word(app_id, "app_id")
        major = None if major is None else signed(major, "major")
        units = _library.VERSION_TEXT_UNITS
        # Filled without a terminator: a buffer the call wrote holds one.
        version = (_library.WideChar * units)(*([0xFFFF] * units))
        suite = (_library.WideChar * units)(*([0xFFFF] * units))
        with device_call(self._root) as boxes:
            if major is None:
                found = _lib.GetLatestVersionStr(app_id, version, suite)
            else:
                found = _lib.GetLatestVersionStrEx(app_id, major, version, suite)
            name = self._path()
        if boxes or 0 not in version:
            loaded(0, not boxes, boxes, os.fsdecode(name), name=name)
        return latest_answer(found, version, suite)

    def convert(self, old_id: int, new_id: int) -> bool:
        """ConvertConfiguration: `old_id` becomes `new_id` throughout the
        device database, which is saved when a record changed. True when
        the database could be loaded (whether or not a record held
        `old_id`), False when not.

        SaveError (with errno and filename; errno 28, ENOSPC, for a full
        disk) when a record held `old_id` but the database file was not
        replaced, which the library's result does not tell;
        OutOfMemoryError (a MemoryError) when memory ran out, the file
        then left as it was.
        """
        old_id = word(old_id, "old_id")
        new_id = word(new_id, "new_id")
        with device_call(self._root) as boxes:
            name = self._path()
            holds = _holds(old_id)
            before = _contents(name)
            identity = _identity(name)
            _held_core.CvcdbCoreBeginWholeTree()
            ctypes.set_errno(0)
            converted = _lib.ConvertConfiguration(old_id, new_id)
            reason = ctypes.get_errno()
            # A load that memory cut short is not saved, often without a box.
            whole = _held_core.CvcdbCoreTreeIsWhole()
            replaced = _contents(name) != before
        where = os.fsdecode(name)
        if "Run out of disk space!!" in boxes:
            saved(0, errno.ENOSPC, boxes, 1, where, name, identity)
        if _OUT_OF_MEMORY in boxes or not whole:
            raise OutOfMemoryError("; ".join(boxes) or _OUT_OF_MEMORY)
        if boxes:
            raise Error("; ".join(boxes))
        if converted and holds and not replaced:
            saved(0, reason, boxes, 1, where, name, identity)
        return bool(converted)

    def __repr__(self) -> str:
        return "cvcdb.Device(%r)" % self.root

