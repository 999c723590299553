"""The questions of a fleet of device databases, asked of many files with
one call into the core per batch, so that threads run side by side."""

import ctypes
import os
import struct
from typing import Iterable, Iterator, List, NamedTuple, Optional, Tuple

from . import _library
from ._database import Database, PathLike
from ._errors import LoadError, load_error
from ._host import boxes_of_call
from ._values import Latest, signed, word

_pass = _library.core.CvcdbCoreFleetPass
_free = _library.held_core.CvcdbCoreFree
_NUMBERS = 7
_TEXTS = 6
_LOADED, _REFUSED, _MALFORMED, _OUT_OF_MEMORY = 0, 1, 2, 3
_ENOMEM = 12


class Answer(NamedTuple):
    """What scan() tells of one file.

    `file` is the path as given. `error` is the LoadError that load() would
    raise for it (its `fault` says where a damaged image breaks), and then
    every other field is None. Else `rom` is what Database.rom_info(app_id)
    gives, `latest` what Database.latest(app_id, major) gives, and
    `changed` whether merging `update` would change the database (None
    when no update was given).
    """

    file: PathLike
    error: Optional[LoadError]
    rom: Optional[Tuple[Optional[str], Optional[str]]]
    latest: Optional[Latest]
    changed: Optional[bool]


def scan(paths: Iterable[PathLike], app_id: int, major: Optional[int] = None,
         update: Optional[Database] = None, batch: int = 64) -> Iterator[Answer]:
    """The Answer of each host file of `paths`, in their order: whether it
    loads (and the LoadError that says why not), Database.rom_info and
    Database.latest of `app_id` (with `major`), and, given an `update`,
    whether merging it would change the database. The update is merged
    into a copy in memory: no file is written. Threads that scan at once
    may share one update, as long as none of them changes or closes it.
    TypeError and ValueError for wrong arguments come at the call; the
    files are read as the answers are taken.

    Each batch of `batch` files is read, loaded and answered in one call
    that lets other threads run meanwhile, with no Python value built of
    the trees, so that threads scale as processes do.
    """
    app_id = word(app_id, "app_id")
    wanted = None if major is None else ctypes.c_int32(signed(major, "major"))
    if update is not None and not isinstance(update, Database):
        raise TypeError("update must be a Database, not %s" % type(update).__name__)
    if batch < 1:
        raise ValueError("batch must be at least 1")
    return _batches(iter(paths), app_id, wanted, update, batch)


def _batches(paths: Iterator[PathLike], app_id: int, wanted: Optional[ctypes.c_int32],
             update: Optional[Database], batch: int) -> Iterator[Answer]:
    chunk: List[PathLike] = []
    for path in paths:
        chunk.append(path)
        if len(chunk) == batch:
            yield from _answers(chunk, app_id, wanted, update)
            chunk = []
    if chunk:
        yield from _answers(chunk, app_id, wanted, update)


def _answers(paths: List[PathLike], app_id: int, wanted: Optional[ctypes.c_int32],
             update: Optional[Database]) -> List[Answer]:
    # The update as it stands now (ValueError once it is closed).
    merging = update is not None
    incoming = (update._live() or None) if update is not None else None
    names = b"".join([_library.host_bytes(path) + b"\0" for path in paths])
    length = ctypes.c_size_t()
    with boxes_of_call():
        block = _pass(names, len(names), app_id, None if wanted is None else ctypes.byref(wanted),
                      incoming, ctypes.byref(length))
    if not block:
        raise MemoryError("Out of memory!!")
    try:
        data = ctypes.string_at(block, length.value)
    finally:
        _free(block)
    count = len(paths)
    start = 8 + 8 * _NUMBERS * count
    numbers = struct.unpack_from("<%dq" % (_NUMBERS * count), data, 8)
    texts = _library.decode_units(data[start:]).split("\0")
    answers = []
    for i, path in enumerate(paths):
        status, reason, link, rom_found, latest_found, changed, mask = \
            numbers[_NUMBERS * i:_NUMBERS * i + _NUMBERS]
        rom, rom_version, version, suite, message, fault = texts[_TEXTS * i:_TEXTS * i + _TEXTS]
        if status == _LOADED:
            answers.append(Answer(
                path, None,
                (rom if mask & 1 else None, rom_version if mask & 2 else None)
                if rom_found else None,
                Latest(bool(latest_found), version if latest_found else None, suite or None),
                changed == 1 if merging else None))
            continue
        where = os.fspath(path)
        if status == _MALFORMED:
            error = LoadError(message, where,
                              {"message": fault, "link": link} if mask & 32 else None)
        else:
            error = load_error(message, where, _ENOMEM if status == _OUT_OF_MEMORY else reason)
        answers.append(Answer(path, error, None, None, None))
    return answers
