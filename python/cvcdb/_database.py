"""A database tree held by Python, and the ways to make one."""

import ctypes
import errno
import json
import os
import stat
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple, Union, overload

from . import _library, _tree
from ._errors import Error, LoadError, OutOfMemoryError, SaveError, load_error
from ._host import boxes_of_call
from ._values import Config, Latest, signed, word

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_lib = _library.lib
_core = _library.core
_held = _library.held
_held_core = _library.held_core

_OUT_OF_MEMORY = "Out of memory!!"
_DISK_FULL = "Run out of disk space!!"
_EMPTY = "a database must hold at least one configuration"
# The errno values of a save that touched nothing.
_REFUSALS = {0, errno.EISDIR, errno.EINVAL, errno.EMLINK, errno.ELOOP, errno.EACCES,
             errno.ENOENT, errno.ENOTDIR, errno.EWOULDBLOCK, errno.EROFS, errno.ENOSPC,
             errno.ENOMEM, errno.EFBIG}


def shown_name(where: Union[str, bytes, None]) -> bytes:
    """The bytes of a name for the core's messages."""
    if where is None:
        return b"image"
    return os.fsencode(where)


def loaded(head: Optional[int], whole: bool, boxes: list, where: Union[str, bytes, None],
           name: Optional[bytes] = None, image: Optional[bytes] = None) -> int:
    """`head` once a load is known to have built its whole tree; else the
    LoadError that says why not. `name` is the host file loaded (bytes),
    `image` the bytes loaded, `where` the name as the caller gave it."""
    shown = shown_name(where)
    if boxes or not whole:
        # A load that ran out of memory may have left records out: no tree
        # is handed on.
        _lib.FreeDatabase(head)
        raise load_error("%s: %s" % (_library.shown(shown), "; ".join(boxes) or _OUT_OF_MEMORY),
                         where, errno.ENOMEM)
    if head:
        return head
    if name is not None:
        reason = ctypes.c_int32()
        why = _library.taken_text(_core.CvcdbCoreWhyNotLoaded(name, shown, ctypes.byref(reason)))
        if why is not None:
            raise load_error(why, where, reason.value)
        image = _read_regular(name)
    image = image or b""
    why = _library.taken_text(_core.CvcdbCoreWhyImageNotLoaded(image, len(image), shown))
    raise LoadError(why or "not a database that loads", where, inspect(image)["fault"])


def _read_regular(name: bytes) -> bytes:
    """The bytes of the regular file `name`, for inspect's account of why
    it did not load; nothing for what is no longer a regular file (a FIFO
    put in its place would block a plain read)."""
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return b""
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return b""
        chunks = []
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
    except OSError:
        return b""
    finally:
        os.close(fd)


def inspect(image: bytes, name: Optional[str] = None, pieces: bool = False) -> Dict[str, Any]:
    """The report of `cvcdb inspect --json` for image bytes, as a dict:
    file, size, wellFormed, configs, records, strings, unreached, fault
    ({"message", "link"} or None) and, with `pieces`, pieces."""
    image = bytes(memoryview(image))
    size = ctypes.c_size_t()
    shown = b"image" if name is None else os.fsencode(name)
    text = _library.taken_text(
        _core.CvcdbCoreInspectJson(image, len(image), shown, int(pieces), ctypes.byref(size)),
        size.value)
    if text is None:
        raise MemoryError(_OUT_OF_MEMORY)
    return json.loads(text)


def _identity(name: Optional[bytes]) -> Optional[Tuple[int, int]]:
    try:
        info = os.stat(name if name is not None else b"")
    except (OSError, ValueError):
        return None
    return info.st_dev, info.st_ino


def saved(result: int, reason: int, boxes: list, head: int, where: Union[str, bytes, None],
          name: Optional[bytes], before: Optional[Tuple[int, int]]) -> None:
    """Nothing when SaveDatabase wrote; else the SaveError that says why."""
    if result == 1:
        return
    shown = shown_name(where)
    shown_text = _library.shown(shown)
    if not head:
        raise SaveError(None, _EMPTY, where, "%s: not written: %s" % (shown_text, _EMPTY))
    if boxes:
        number = errno.ENOSPC if _DISK_FULL in boxes else (
            errno.ENOMEM if _OUT_OF_MEMORY in boxes else reason or None)
        text = "; ".join(boxes)
        raise SaveError(number, text, where, "%s: %s" % (shown_text, text))
    # Another file at the name after a save that failed with no refusal of
    # its own: the rename was done and the flush of the folder after it
    # failed (a save that gave up waiting for others replaced nothing).
    now = _identity(name)
    replaced = now is not None and now != before and reason not in _REFUSALS
    at = ctypes.c_size_t()
    line = _library.taken_text(_core.CvcdbCoreWhyNotSaved(
        name or b"", shown, reason, int(replaced), ctypes.byref(at)))
    if line is None:
        raise MemoryError(_OUT_OF_MEMORY)
    raise SaveError(reason or None, line[at.value:], where, line)


def save_tree(head: int, name: bytes, where: Union[str, bytes]) -> None:
    """SaveDatabase of the tree at `head` to the host file `name`."""
    before = _identity(name)
    path = _library.library_name(name)
    with boxes_of_call() as boxes:
        ctypes.set_errno(0)
        result = _lib.SaveDatabase(path, head)
        reason = ctypes.get_errno()
    saved(result, reason, boxes, head, where, name, before)


def open_tree(name: bytes, where: Union[str, bytes]) -> int:
    """OpenDatabase of the host file `name`, whole; the head address."""
    path = _library.library_name(name)
    with boxes_of_call() as boxes:
        _held_core.CvcdbCoreBeginWholeTree()
        head = _lib.OpenDatabase(path)
        whole = _held_core.CvcdbCoreTreeIsWhole()
    return loaded(head, whole, boxes, where, name=name)


class Database:
    """A configuration database: one tree of the library, released when
    the object goes away, by close(), or at the end of a `with` block.

    A Database is a sequence of its Configs: len(db), db[i], iteration,
    and == (the same Configs in the same order). Database() is the empty
    list; load(), loads(), from_json() and Database.from_configs() make
    the others.

    Order: a load gives the Configs in the reverse of the file's order, and
    a save writes them in list order, so loads(db.dumps()).configs is the
    reverse of db.configs. to_json() lists them as `cvcdb export` prints
    the file that the tree was loaded from (the reverse of db.configs), and
    from_json(db.to_json()) gives db.configs back; it is not the export of
    the bytes of dumps(), which lists them in the order of db.configs.

    A Database is not locked: share one between threads only with a lock
    of your own.
    """

    def __init__(self) -> None:
        # The head pointer lives in this object's own memory: the library's
        # edits store into it by address, so that no Python step stands
        # between an edit and the update (an interrupt cannot leave it
        # pointing at freed memory).
        self._head = ctypes.c_void_p()
        self._closed = False
        self._configs: Optional[Tuple[Config, ...]] = ()

    @classmethod
    def _adopt(cls, head: Optional[int]) -> "Database":
        database = cls()
        database._configs = None
        database._head.value = head or None
        return database

    @classmethod
    def from_configs(cls, configs: Iterable[Config]) -> "Database":
        """A new tree on the library's heap holding `configs` (Config
        values, in the tree's order, as `configs` gives them), counts as
        the values hold them. TypeError naming the value that is no
        Config; MemoryError when the heap runs out."""
        configs = tuple(configs)
        database = cls._adopt(_tree.build_tree(configs))
        database._configs = configs if all(type(c) is Config for c in configs) else None
        return database

    # --- Lifetime ------------------------------------------------------------

    def close(self) -> None:
        """Releases the tree (FreeDatabase). Further use raises ValueError;
        closing again does nothing."""
        self._closed = True
        self._configs = ()
        if self._head.value:
            _held_core.CvcdbCoreFreeTree(ctypes.byref(self._head))

    @property
    def closed(self) -> bool:
        """True once close() has run."""
        return self._closed

    def __enter__(self) -> "Database":
        self._live()
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        head = getattr(self, "_head", None)
        if head is not None and head.value:
            try:
                _held_core.CvcdbCoreFreeTree(ctypes.byref(head))
            except Exception:  # the interpreter is going away
                pass

    def __reduce__(self):
        # A copy or a pickle is a tree of its own, never a second owner.
        return (Database.from_configs, (self._values(),))

    def __repr__(self) -> str:
        if self._closed:
            return "<cvcdb.Database (closed)>"
        return "<cvcdb.Database of %d configurations>" % _tree.count_configs(self._live())

    def _live(self) -> int:
        if self._closed:
            raise ValueError("the database is closed")
        return self._head.value or 0

    # --- Reading -------------------------------------------------------------

    def _values(self) -> Tuple[Config, ...]:
        head = self._live()
        if self._configs is None:
            self._configs = _tree.read_tree(head)
        return self._configs

    @property
    def configs(self) -> List[Config]:
        """The Configs in the tree's order (the reverse of a loaded file's),
        as frozen values in a new list: the tree is read once after each
        change, and changing the list changes nothing here."""
        return list(self._values())

    def __len__(self) -> int:
        return len(self._values())

    def __iter__(self) -> Iterator[Config]:
        return iter(self._values())

    @overload
    def __getitem__(self, index: int) -> Config: ...

    @overload
    def __getitem__(self, index: slice) -> Tuple[Config, ...]: ...

    def __getitem__(self, index):
        return self._values()[index]

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Database):
            return NotImplemented
        return self._values() == other._values()

    __hash__ = None  # type: ignore[assignment]  # it changes

    def to_json(self) -> str:
        """The JSON that `cvcdb export` prints for the file that this tree
        was loaded from: Configs in that file's order (the reverse of
        `configs`), final line end included. Not the export of dumps()'s
        bytes, which a load would reverse once more."""
        size = ctypes.c_size_t()
        text = _library.taken_text(_core.CvcdbCoreExportJson(self._live() or None,
                                                             ctypes.byref(size)), size.value)
        if text is None:
            raise MemoryError(_OUT_OF_MEMORY)
        return text

    def dumps(self) -> bytes:
        """The bytes that SaveDatabase writes for this tree, made in memory.
        SaveError when there are none (an empty tree, one above 4 GiB, or
        memory that ran out)."""
        head = self._live()
        size = ctypes.c_size_t()
        with boxes_of_call() as boxes:
            ctypes.set_errno(0)
            image = _lib.CvcdbImageOf(head or None, ctypes.byref(size))
            reason = ctypes.get_errno()
        if not image:
            if not head:
                raise SaveError(None, _EMPTY, None, "image: not written: " + _EMPTY)
            text = "; ".join(boxes) or os.strerror(reason or errno.ENOMEM)
            raise SaveError(reason or errno.ENOMEM, text, None, "image: " + text)
        try:
            return ctypes.string_at(image, size.value)
        finally:
            _held.CvcdbFreeImage(image)

    def save(self, path: PathLike) -> None:
        """SaveDatabase to the host file `path` (str, bytes or os.PathLike,
        taken byte for byte). SaveError with `errno` and `filename` and the
        tool's reason when it fails."""
        save_tree(self._live(), _library.host_bytes(path), os.fspath(path))

    def rom_info(self, app_id: int) -> Optional[Tuple[Optional[str], Optional[str]]]:
        """GetROMInfo: (rom, version) of the newest record of `app_id` with
        a non-zero first count, or None when there is none. Either text is
        None when the library left its buffer unwritten (a record in a
        Config whose name reads as no version above 0.0.0.0)."""
        app_id = word(app_id, "app_id")
        head = self._live()
        rom, version = ctypes.c_void_p(), ctypes.c_void_p()
        found = _core.CvcdbCoreRomInfo(head or None, app_id, ctypes.byref(rom),
                                       ctypes.byref(version))
        texts = _library.taken_units(rom.value), _library.taken_units(version.value)
        if found < 0:
            raise MemoryError(_OUT_OF_MEMORY)
        return texts if found else None

    def latest(self, app_id: int, major: Optional[int] = None) -> Latest:
        """GetLatestVersionStr (or GetLatestVersionStrEx with `major`)
        asked of this tree: Latest(found, version, suite), version None
        when the application is not installed, suite None when its suite
        has no version."""
        app_id = word(app_id, "app_id")
        wanted = None if major is None else ctypes.c_int32(signed(major, "major"))
        units = _library.VERSION_TEXT_UNITS
        version = (_library.WideChar * units)()
        suite = (_library.WideChar * units)()
        found = _lib.CvcdbLatestVersionIn(self._live() or None, app_id,
                                          None if wanted is None else ctypes.byref(wanted),
                                          version, suite)
        return latest_answer(found, version, suite)

    # --- Editing -------------------------------------------------------------

    def merge(self, other: "Database") -> bool:
        """MergeDatabase of `other` into this tree; `other` is unchanged.
        True when this tree changed.

        OutOfMemoryError (a MemoryError) when memory ran out on the way,
        and Error when the merge stopped early: what was merged stays.
        """
        if not isinstance(other, Database):
            raise TypeError("merge() takes a Database, not %s" % type(other).__name__)
        self._live()
        if other is self:
            other = Database.from_configs(self._values())  # the two may share no node
        incoming = other._live()
        if not incoming:
            return False
        changed, whole = ctypes.c_int32(), ctypes.c_int32()
        self._configs = None
        with boxes_of_call() as boxes:
            merged = _core.CvcdbCoreMerge(ctypes.byref(self._head), incoming,
                                          ctypes.byref(changed), ctypes.byref(whole))
        if boxes or not whole.value:
            raise OutOfMemoryError("; ".join(boxes) or _OUT_OF_MEMORY)
        if merged != 1:
            raise Error("the merge stopped before its end")
        return bool(changed.value)

    def remove_apps(self, app_id: int, major: int) -> None:
        """RemoveApps: drops `app_id`'s records whose two counts are 0 from
        the Configs of major version `major`, then the Configs of that
        version left without records."""
        app_id = word(app_id, "app_id")
        major = signed(major, "major")
        self._live()
        self._configs = None
        _lib.RemoveApps(ctypes.byref(self._head), app_id, major)


def latest_answer(found: int, version, suite) -> Latest:
    """A Latest from the buffers of a latest-version call."""
    suite_text = _library.buffer_text(suite)
    return Latest(bool(found), _library.buffer_text(version) if found else None,
                  suite_text or None)


def load(path: PathLike) -> Database:
    """OpenDatabase of the host file `path` (str, bytes or os.PathLike;
    bytes that are not UTF-8 are passed on as they stand).

    LoadError says why it did not load, in the tool's words: no such file
    (a FileNotFoundError too), it cannot be read (PermissionError, ...),
    it is no regular file, it is malformed (with `fault`), or memory ran
    out (a MemoryError too), also when only a string could not be
    allocated.
    """
    return Database._adopt(open_tree(_library.host_bytes(path), os.fspath(path)))


def loads(data: Union[bytes, bytearray, memoryview]) -> Database:
    """The Database that the image `data` (bytes-like) loads as, loaded in
    memory; LoadError when it does not load."""
    data = bytes(memoryview(data))
    with boxes_of_call() as boxes:
        _held_core.CvcdbCoreBeginWholeTree()
        head = _lib.CvcdbLoadImage(data, len(data))
        whole = _held_core.CvcdbCoreTreeIsWhole()
    return Database._adopt(loaded(head, whole, boxes, None, image=data))


def from_json(text: Union[str, bytes, bytearray, memoryview]) -> Database:
    """The Database of the JSON `text` (str or UTF-8 bytes) as `cvcdb
    import` reads it: the tree that loading the file which `cvcdb import`
    writes gives (Configs reversed). A record whose count is below the
    length of its list is refused, as the tool refuses it.
    ValueError says where the JSON is wrong, in the tool's words."""
    if isinstance(text, str):
        data = text.encode("utf-8", "surrogatepass")
    else:
        data = bytes(memoryview(text))
    tree, message = ctypes.c_void_p(), ctypes.c_void_p()
    if not _core.CvcdbCoreImportJson(data, len(data), ctypes.byref(tree), ctypes.byref(message)):
        why = _library.taken_text(message.value) or _OUT_OF_MEMORY
        if why == _OUT_OF_MEMORY:
            raise MemoryError(why)
        raise ValueError(why)
    if not tree.value:
        return Database()
    # The file that the import would write, loaded in memory.
    size = ctypes.c_size_t()
    try:
        image = _lib.CvcdbImageOf(tree.value, ctypes.byref(size))
    finally:
        _held_core.CvcdbCoreFreeTree(ctypes.byref(tree))
    if not image:
        raise MemoryError(_OUT_OF_MEMORY) if ctypes.get_errno() == errno.ENOMEM else \
            ValueError("the database would pass 4 GiB")
    try:
        return loads(ctypes.string_at(image, size.value))
    finally:
        _held.CvcdbFreeImage(image)
