"""A library tree read into plain values, and built from them, each in one
call into libcvcdb_core (CvcdbCoreTreeBlock, CvcdbCoreBuildTree): one
block of numbers and code units crosses, never a call per string."""

import ctypes
import errno
import struct
from array import array
from typing import List, Sequence, Tuple

from . import _library
from ._values import Config, Record

_COUNTS = struct.Struct("=QQ")


def read_tree(head: int) -> Tuple[Config, ...]:
    """The Configs of the tree at `head`, in list order."""
    if not head:
        return ()
    size = ctypes.c_size_t()
    block = _library.core.CvcdbCoreTreeBlock(head, ctypes.byref(size))
    if not block:
        raise MemoryError("Out of memory!!")
    try:
        data = ctypes.string_at(block, size.value)
    finally:
        _library.held_core.CvcdbCoreFree(block)
    return _values_of(data)


def _values_of(data: bytes) -> Tuple[Config, ...]:
    count, _ = _COUNTS.unpack_from(data)
    end = _COUNTS.size + 4 * count
    unsigned, signed = array("I"), array("i")
    unsigned.frombytes(data[_COUNTS.size:end])
    signed.frombytes(data[_COUNTS.size:end])
    texts: List = data[end:].decode("utf-16-le", "surrogatepass").split("\0")
    numbers, counts = unsigned.tolist(), signed.tolist()
    configs, at = _parse(numbers, counts, tuple(texts))
    if numbers[at]:  # texts that are null: a tree that no load makes
        for index in numbers[at + 1:]:
            texts[index] = None
        configs, at = _parse(numbers, counts, tuple(texts))
    return configs


def _parse(numbers: List[int], counts: List[int],
           texts: tuple) -> Tuple[Tuple[Config, ...], int]:
    # Values that a tree held need no check: made without __init__.
    new = object.__new__
    configs = []
    at = 1
    t = 0
    for _ in range(numbers[0]):
        record_count = numbers[at]
        name = texts[t]
        at += 1
        t += 1
        records = []
        for _ in range(record_count):
            record = new(Record)
            values = record.__dict__
            values["app_id"] = numbers[at]
            values["features"] = numbers[at + 1]
            values["first_count"] = counts[at + 2]
            values["second_count"] = counts[at + 3]
            start = t
            middle = start + numbers[at + 4]
            t = middle + numbers[at + 5]
            values["first"] = texts[start:middle]
            values["second"] = texts[middle:t]
            records.append(record)
            at += 6
        config = new(Config)
        config.__dict__.update(name=name, records=tuple(records))
        configs.append(config)
    return tuple(configs), at


def count_configs(head: int) -> int:
    """How many Configs the list at `head` holds."""
    count = 0
    while head:
        head = ctypes.cast(head, ctypes.POINTER(ctypes.c_void_p))[2]
        count += 1
    return count


def build_tree(configs: Sequence[Config]) -> int:
    """A new tree on the library's heap holding `configs`, in their order;
    its head address (0 for an empty list). FreeDatabase releases it."""
    numbers = array("I", [len(configs)])
    texts = []
    for i, config in enumerate(configs):
        if not isinstance(config, Config):
            raise TypeError("configs[%d] must be a cvcdb.Config, not %s"
                            % (i, type(config).__name__))
        numbers.append(len(config.records))
        texts.append(config.name)
        for record in config.records:
            numbers.extend((record.app_id, record.features, record.first_count & 0xFFFFFFFF,
                            record.second_count & 0xFFFFFFFF, len(record.first),
                            len(record.second)))
            texts.extend(record.first)
            texts.extend(record.second)
    numbers.append(0)  # no null text
    units = ("\0".join(texts) + "\0").encode("utf-16-le", "surrogatepass") if texts else b""
    data = _COUNTS.pack(len(numbers), len(units) // 2) + numbers.tobytes() + units
    head = _library.core.CvcdbCoreBuildTree(data, len(data))
    if not head and configs:
        if ctypes.get_errno() == errno.EINVAL:
            raise ValueError("the values do not make a tree")
        raise MemoryError("Out of memory!!")
    return head or 0
