"""A host folder that stands for a device's file system."""

import ctypes
import os

from . import _library, _paths, _tree
from ._database import Database, _check_saved, _loaded, _save
from ._errors import Error, LoadError, SaveError
from ._host import host_call
from ._values import Latest, signed, word


def _holds(app_id):
    """Whether a record of the device database carries `app_id`."""
    head = _library.lib.OpenDatabase(None)
    try:
        return any(r.app_id == app_id for c in _tree.read_tree(head) for r in c.records)
    finally:
        _library.lib.FreeDatabase(head)


def _identity(name):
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

    Each call sets the library's device root under the module's lock, so
    Device objects with different roots may be used from several threads.
    """

    def __init__(self, root):
        self._root = os.path.abspath(_paths.host_bytes(root))

    @property
    def root(self):
        """The device's folder, absolute, as a str."""
        return os.fsdecode(self._root)

    def _path(self):
        buffer = (_library.WideChar * _library.PATH_UNITS)()
        _library.lib.CvcdbDefaultDatabasePath(buffer)
        device_path = _library.buffer_text(buffer).replace("\\", "/")
        root = b"" if self._root == b"/" else self._root
        return root + device_path.encode("utf-8", "surrogateescape")

    @property
    def path(self):
        """The host path of the device database (zrapps1.cvc in the first
        of IPSM/windows, Storage/windows that exists, else windows)."""
        with host_call(self._root):
            return os.fsdecode(self._path())

    def load(self):
        """OpenDatabase of the device database; LoadError says why not."""
        with host_call(self._root) as boxes:
            head = _library.lib.OpenDatabase(None)
            name = self._path()
        return Database._adopt(_loaded(head, boxes, lambda: _paths.why_not_loaded(name),
                                       os.fsdecode(name)))

    def save(self, database):
        """SaveDatabase of `database` as the device database; SaveError
        with `errno` and `filename` when the library returns 0."""
        head = database._live()
        with host_call(self._root) as boxes:
            saved, reason = _save(head, None)
            name = self._path()
        _check_saved(saved, reason, boxes, head, os.fsdecode(name), name)

    def latest(self, app_id, major=None):
        """GetLatestVersionStr, or GetLatestVersionStrEx with `major`: a
        Latest(found, version, suite) as the library fills its buffers
        (version "0.0.0" when not found; suite None when left empty).
        LoadError when no database could be loaded."""
        app_id = word(app_id, "app_id")
        major = None if major is None else signed(major, "major")
        units = _library.VERSION_TEXT_UNITS
        # Filled without a terminator: a buffer the call wrote holds one.
        version = (_library.WideChar * units)(*([0xFFFF] * units))
        suite = (_library.WideChar * units)(*([0xFFFF] * units))
        with host_call(self._root) as boxes:
            if major is None:
                found = _library.lib.GetLatestVersionStr(app_id, version, suite)
            else:
                found = _library.lib.GetLatestVersionStrEx(app_id, major, version, suite)
            name = self._path()
        if boxes:
            raise LoadError("%s: %s" % (_paths.shown(name), "; ".join(boxes)), os.fsdecode(name))
        if 0 not in version:
            raise LoadError(_paths.why_not_loaded(name), os.fsdecode(name))
        return Latest(bool(found), _library.buffer_text(version),
                      _library.buffer_text(suite) or None)

    def convert(self, old_id, new_id):
        """ConvertConfiguration: `old_id` becomes `new_id` throughout the
        device database, which is saved when a record changed. True when
        the database could be loaded (whether or not a record held
        `old_id`), False when not.

        SaveError (with errno and filename) when a record held `old_id` but
        the database file was not replaced, which the library's result does
        not tell; Error with the library's message when it showed one
        (memory, or disk space for the save).
        """
        old_id = word(old_id, "old_id")
        new_id = word(new_id, "new_id")
        with host_call(self._root) as boxes:
            name = self._path()
            holds = _holds(old_id)
            before = _identity(name)
            ctypes.set_errno(0)
            converted = _library.lib.ConvertConfiguration(old_id, new_id)
            reason = ctypes.get_errno()
            replaced = _identity(name) != before
        if boxes:
            raise Error("; ".join(boxes))
        if converted and holds and not replaced:
            raise SaveError(reason or None, os.strerror(reason) if reason
                            else _paths.why_not_saved(name), os.fsdecode(name))
        return bool(converted)

    def __repr__(self):
        return "cvcdb.Device(%r)" % self.root
