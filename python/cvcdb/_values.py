"""The plain values that a tree is read into and built from: frozen,
hashable, and checked field by field when they are made."""

import operator
from dataclasses import dataclass
from typing import Iterable, NamedTuple, Optional, Tuple, Union

Texts = Union[Tuple[str, ...], Iterable[str]]


def word(value, what: str) -> int:
    """`value` as a 32-bit unsigned int, or TypeError/ValueError naming `what`."""
    number = _integer(value, what)
    if not 0 <= number <= 0xFFFFFFFF:
        raise ValueError("%s must be from 0 to 0xFFFFFFFF, not %d" % (what, number))
    return number


def signed(value, what: str) -> int:
    """`value` as a 32-bit signed int, or TypeError/ValueError naming `what`."""
    number = _integer(value, what)
    if not -0x80000000 <= number <= 0x7FFFFFFF:
        raise ValueError("%s must be from -2147483648 to 2147483647, not %d" % (what, number))
    return number


def _integer(value, what: str) -> int:
    # bool is an int to Python, but True is no identifier.
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__)) from None


def text(value, what: str) -> str:
    """`value` as a str the tree can hold, or TypeError/ValueError naming `what`."""
    if not isinstance(value, str):
        raise TypeError("%s must be a str, not %s" % (what, type(value).__name__))
    if "\0" in value:
        raise ValueError("%s cannot hold U+0000" % what)
    return value


def _texts(value, what: str) -> Tuple[str, ...]:
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError("%s must be a sequence of str, not %s" % (what, type(value).__name__))
    try:
        items = tuple(value)
    except TypeError:
        raise TypeError("%s must be a sequence of str, not %s"
                        % (what, type(value).__name__)) from None
    for i, item in enumerate(items):
        text(item, "%s[%d]" % (what, i))
    return items


@dataclass(frozen=True)
class Record:
    """One application's record of a Config: a frozen, hashable value.

    `app_id` and `features` are 32-bit unsigned values, `first_count` and
    `second_count` signed 32-bit counts, and `first` and `second` the two
    string lists (tuples of str; any iterable of str is taken). A count
    left out (None) follows its list: it is the list's length. A count
    given explicitly is kept, also above the list's length (a loaded
    record may hold fewer strings than its count); a list longer than an
    explicit count is refused (ValueError), since a save would drop what
    lies past the count. To change a list, give its count anew or leave it
    out: ``dataclasses.replace(r, first=r.first + ("x",), first_count=None)``.
    """

    app_id: int
    features: int = 0
    first_count: Optional[int] = None
    second_count: Optional[int] = None
    first: Tuple[str, ...] = ()
    second: Tuple[str, ...] = ()

    def __post_init__(self) -> None:
        app_id = word(self.app_id, "Record.app_id")
        values = {"app_id": app_id, "features": word(self.features, "Record.features")}
        for key in ("first", "second"):
            items = _texts(getattr(self, key), "Record.%s" % key)
            count = getattr(self, key + "_count")
            if count is None:
                count = len(items)
            count = signed(count, "Record.%s_count" % key)
            if len(items) > max(count, 0):
                raise ValueError(
                    "the record of 0x%08X holds %d strings in %s, more than its %s_count %d, "
                    "and a save writes only as many as the count; leave %s_count out (None) "
                    "to follow the list" % (app_id, len(items), key, key, count, key))
            values[key] = items
            values[key + "_count"] = count
        for key, value in values.items():
            object.__setattr__(self, key, value)


@dataclass(frozen=True)
class Config:
    """One configuration, a frozen, hashable value: its `name` (a product
    version such as "5.2.1059.0") and its `records` (a tuple of Record, in
    list order; any iterable of Record is taken)."""

    name: str
    records: Tuple[Record, ...] = ()

    def __post_init__(self) -> None:
        text(self.name, "Config.name")
        records = self.records
        if isinstance(records, (str, bytes, Record)):
            raise TypeError("Config.records must be a sequence of Record, not %s"
                            % type(records).__name__)
        try:
            records = tuple(records)
        except TypeError:
            raise TypeError("Config.records must be a sequence of Record, not %s"
                            % type(records).__name__) from None
        for i, record in enumerate(records):
            if not isinstance(record, Record):
                raise TypeError("Config.records[%d] must be a cvcdb.Record, not %s"
                                % (i, type(record).__name__))
        object.__setattr__(self, "records", records)


class Latest(NamedTuple):
    """The answer of Device.latest() and Database.latest().

    `found` tells whether the application is installed; `version` is its
    newest version as text, or None when it is not installed; `suite` the
    newest version of its suite, or None when there is none.
    """

    found: bool
    version: Optional[str]
    suite: Optional[str]
