"""Reading a library tree into plain values, and building one from them.

The tree is three C structs (cvcdb.h); they are read and written here as
raw bytes in the platform's native layout.
"""

import ctypes
import struct

from . import _library
from ._values import Config, Record, signed, word

_CONFIG = struct.Struct("@PPP")  # records, name, next
_RECORD = struct.Struct("@IIiiPPP")  # appId, features, counts, lists, next
_NODE = struct.Struct("@PP")  # text, next


def _fields(layout, address):
    return layout.unpack(ctypes.string_at(address, layout.size))


def read_tree(head):
    """The Configs of the tree at `head`, in list order."""
    string_at, text_at = _library.string_at, _library.text_at
    config_fields, config_size = _CONFIG.unpack, _CONFIG.size
    record_fields, record_size = _RECORD.unpack, _RECORD.size
    node_fields, node_size = _NODE.unpack, _NODE.size

    def texts(node):
        listed = []
        while node:
            text, node = node_fields(string_at(node, node_size))
            listed.append(text_at(text) if text else None)
        return listed

    configs = []
    address = head
    while address:
        records_at, name, address = config_fields(string_at(address, config_size))
        records = []
        while records_at:
            app_id, features, first_count, second_count, first, second, records_at = \
                record_fields(string_at(records_at, record_size))
            records.append(Record(app_id, features, first_count, second_count, texts(first),
                                  texts(second)))
        configs.append(Config(text_at(name) if name else None, records))
    return configs


def count_configs(head):
    """How many Configs the list at `head` holds."""
    count = 0
    while head:
        head = _fields(_CONFIG, head)[2]
        count += 1
    return count


def longest_text(head):
    """The code units of the longest Config name or first-list string."""
    longest = 0
    address = head
    while address:
        records_at, name, address = _fields(_CONFIG, address)
        if name:
            longest = max(longest, len(_library.heap_units(name)) // 2)
        while records_at:
            fields = _fields(_RECORD, records_at)
            node, records_at = fields[4], fields[6]
            while node:
                text, node = _fields(_NODE, node)
                if text:
                    longest = max(longest, len(_library.heap_units(text)) // 2)
    return longest


# --- Building -----------------------------------------------------------------


def _units(text, what):
    if not isinstance(text, str):
        raise TypeError("%s must be a str, not %s" % (what, type(text).__name__))
    if "\0" in text:
        raise ValueError("%s cannot hold U+0000" % what)
    return _library.encode_units(text)


def _plan(configs):
    """The tree's content as bytes and ints, checked before anything is
    allocated."""
    plan = []
    for i, config in enumerate(configs):
        where = "configs[%d]" % i
        name = _units(config.name, where + ".name")
        records = []
        for j, record in enumerate(config.records):
            at = "%s.records[%d]" % (where, j)
            first = [_units(t, "%s.first[%d]" % (at, k)) for k, t in enumerate(record.first)]
            second = [_units(t, "%s.second[%d]" % (at, k)) for k, t in enumerate(record.second)]
            first_count = len(first) if record.first_count is None else record.first_count
            second_count = len(second) if record.second_count is None else record.second_count
            records.append((word(record.app_id, at + ".app_id"),
                            word(record.features, at + ".features"),
                            signed(first_count, at + ".first_count"),
                            signed(second_count, at + ".second_count"), first, second))
        plan.append((name, records))
    return plan


def _taker(taken):
    """Takes blocks from the library's heap, each written with `data` and
    zero-filled to `size`, and keeps their addresses in `taken`."""

    def take(data, size=None):
        size = len(data) if size is None else size
        block = _library.libc.malloc(size)
        if not block:
            raise MemoryError("Out of memory!!")
        taken.append(block)
        ctypes.memset(block, 0, size)
        ctypes.memmove(block, data, len(data))
        return block

    return take


def _text_block(take, units, factor):
    # A name block is twice the size its name needs, as the library's own.
    return take(units + b"\0\0", (len(units) + 2) * factor)


def _build_list(take, texts):
    head = 0
    for units in reversed(texts):
        head = take(_NODE.pack(_text_block(take, units, 1), head))
    return head


def build_tree(configs):
    """A new tree on the library's heap holding `configs`, in their order;
    its head address (0 for an empty list). FreeDatabase releases it."""
    plan = _plan(configs)
    taken = []
    take = _taker(taken)
    try:
        head = 0
        for name, records in reversed(plan):
            first_record = 0
            for app_id, features, first_count, second_count, first, second in reversed(records):
                first_record = take(_RECORD.pack(app_id, features, first_count, second_count,
                                                 _build_list(take, first),
                                                 _build_list(take, second), first_record))
            head = take(_CONFIG.pack(first_record, _text_block(take, name, 2), head))
        return head
    except BaseException:
        # Not yet a tree: every block goes back to the heap as it came.
        for block in taken:
            _library.libc.free(block)
        raise
