"""A database tree held by Python, and the ways to make one."""

import ctypes
import os
import shutil
import tempfile

from . import _json, _library, _paths, _tree
from ._errors import Error, LoadError, SaveError
from ._host import host_call
from ._values import signed, word

_EMPTY = "a database must hold at least one configuration; nothing was written"


def _private_file():
    folder = tempfile.mkdtemp(prefix="cvcdb-")
    return folder, os.path.join(folder, "image.cvc").encode()


def open_tree(name, where):
    """OpenDatabase of the host file `name` (bytes); the head address, or
    LoadError naming `where` (the path as the caller gave it)."""
    with host_call() as boxes:
        head = _library.lib.OpenDatabase(_paths.library_name(name))
    return _loaded(head, boxes, lambda: _paths.why_not_loaded(name), where)


def _loaded(head, boxes, why, where):
    if boxes:
        # A load that showed a box left records out: no tree is handed on.
        _library.lib.FreeDatabase(head)
        raise LoadError("%s: %s" % (_paths.shown(_paths.host_bytes(where)) if where is not None
                                    else "image", "; ".join(boxes)), where)
    if not head:
        raise LoadError(why(), where)
    return head


def save_tree(head, name, where):
    """SaveDatabase of the tree at `head` to the host file `name` (bytes,
    or None for the device database); SaveError naming `where`."""
    with host_call() as boxes:
        saved, reason = _save(head, name)
    _check_saved(saved, reason, boxes, head, where, name)


def _save(head, name):
    ctypes.set_errno(0)
    saved = _library.lib.SaveDatabase(None if name is None else _paths.library_name(name), head)
    return saved, ctypes.get_errno()


def _check_saved(saved, reason, boxes, head, where, name):
    if saved == 1:
        return
    if not head:
        raise SaveError(None, _EMPTY, where)
    message = "; ".join(boxes) if boxes else (
        os.strerror(reason) if reason else _paths.why_not_saved(name))
    raise SaveError(reason or None, message, where)


class Database:
    """A configuration database: one tree of the library, released when
    the object goes away, by close(), or at the end of a `with` block.

    Database() is the empty list. load(), loads(), from_json() and
    Database.from_configs() make the others.
    """

    def __init__(self):
        self._head = None
        self._closed = False

    @classmethod
    def _adopt(cls, head):
        database = cls()
        database._head = head or None
        return database

    @classmethod
    def from_configs(cls, configs):
        """A new tree on the library's heap holding `configs` (Config
        values, in the tree's order, as `configs` gives them).

        Counts are taken as given, also where they differ from the length
        of their lists. TypeError or ValueError when a value does not fit
        the tree; MemoryError when the heap runs out.
        """
        return cls._adopt(_tree.build_tree(list(configs)))

    # --- Lifetime ------------------------------------------------------------

    def close(self):
        """Releases the tree (FreeDatabase). Further use raises ValueError;
        closing again does nothing."""
        head, self._head, self._closed = self._head, None, True
        if head:
            _library.lib.FreeDatabase(head)

    @property
    def closed(self):
        """True once close() has run."""
        return self._closed

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if getattr(self, "_head", None):
            try:
                self.close()
            except Exception:  # the interpreter is going away
                pass

    def __reduce__(self):
        # A copy or a pickle is a tree of its own, never a second owner.
        return (Database.from_configs, (self.configs,))

    def __repr__(self):
        if self._closed:
            return "<cvcdb.Database (closed)>"
        return "<cvcdb.Database of %d configurations>" % _tree.count_configs(self._head)

    def _live(self):
        if self._closed:
            raise ValueError("the database is closed")
        return self._head or 0

    # --- Reading -------------------------------------------------------------

    @property
    def configs(self):
        """The Configs in the tree's order (the reverse of a loaded file's),
        as new plain values: changing them changes nothing here."""
        return _tree.read_tree(self._live())

    def to_json(self):
        """The JSON that `cvcdb export` prints for the file that this tree
        was loaded from: Configs in file order (the reverse of `configs`),
        final newline included."""
        return _json.export(self.configs)

    def dumps(self):
        """The bytes that SaveDatabase writes for this tree. SaveError when
        it writes none (an empty tree, or the library's own message)."""
        folder, name = _private_file()
        try:
            save_tree(self._live(), name, None)
            with open(name, "rb") as image:
                return image.read()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def save(self, path):
        """SaveDatabase to the host file `path` (str, bytes or os.PathLike,
        taken byte for byte). SaveError with `errno` and `filename` when
        the library returns 0."""
        save_tree(self._live(), _paths.host_bytes(path), os.fspath(path))

    def rom_info(self, app_id):
        """GetROMInfo: (rom, version) of the newest record of `app_id` with
        a non-zero first count, or None when there is none. Either text is
        None when the library left its buffer unwritten (a record in a
        Config whose name reads as no version above 0.0.0.0)."""
        app_id = word(app_id, "app_id")
        head = self._live()
        units = _tree.longest_text(head) + 1
        # Filled without a terminator: a buffer the call wrote holds one.
        rom = (_library.WideChar * units)(*([0xFFFF] * units))
        version = (_library.WideChar * units)(*([0xFFFF] * units))
        if not _library.lib.GetROMInfo(head, app_id, rom, version):
            return None
        return _written(rom), _written(version)

    # --- Editing -------------------------------------------------------------

    def merge(self, other):
        """MergeDatabase of `other` into this tree; `other` is unchanged.

        Error (with the library's message) when the merge stopped early or
        left a record or string out; what was merged stays.
        """
        if not isinstance(other, Database):
            raise TypeError("merge() takes a Database, not %s" % type(other).__name__)
        head = self._live()
        if other is self:
            other = Database.from_configs(self.configs)  # the two may share no node
        incoming = other._live()
        if not incoming:
            return
        target = ctypes.c_void_p(head or None)
        with host_call() as boxes:
            merged = _library.lib.MergeDatabase(ctypes.byref(target), incoming)
        self._head = target.value
        if merged != 1 or boxes:
            raise Error("; ".join(boxes) or "the merge stopped before its end")

    def remove_apps(self, app_id, major):
        """RemoveApps: drops `app_id`'s records whose two counts are 0 from
        the Configs of major version `major`, then the Configs of that
        version left without records."""
        app_id = word(app_id, "app_id")
        major = signed(major, "major")
        head = ctypes.c_void_p(self._live() or None)
        _library.lib.RemoveApps(ctypes.byref(head), app_id, major)
        self._head = head.value


def _written(buffer):
    data = bytes(buffer)
    for at in range(0, len(data), 2):
        if data[at:at + 2] == b"\0\0":
            return _library.decode_units(data[:at])
    return None


def load(path):
    """OpenDatabase of the host file `path` (str, bytes or os.PathLike;
    bytes that are not UTF-8 are passed on as they stand).

    LoadError says why it did not load, as far as can be told: no such
    file, it cannot be read, it is no regular file, it is malformed, or the
    library's message ("Out of memory!!").
    """
    return Database._adopt(open_tree(_paths.host_bytes(path), os.fspath(path)))


def loads(data):
    """The Database that the image `data` (bytes-like) loads as; LoadError
    when it does not load."""
    data = bytes(memoryview(data))
    folder, name = _private_file()
    try:
        with open(name, "wb") as image:
            image.write(data)
        with host_call() as boxes:
            head = _library.lib.OpenDatabase(_paths.library_name(name))
        return Database._adopt(_loaded(
            head, boxes,
            lambda: "image: malformed: not a database image that loads "
                    "(`cvcdb inspect -` tells why)", None))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def from_json(text):
    """The Database of the JSON `text` (str or UTF-8 bytes) as `cvcdb
    import` reads it: the tree that loading the file which `cvcdb import`
    writes gives. ValueError says where the JSON is wrong."""
    return Database.from_configs(_json.parse(text))
