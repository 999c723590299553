"""The plain values that a tree is read into and built from."""

import operator
from dataclasses import dataclass, field
from typing import List, NamedTuple, Optional


@dataclass
class Record:
    """One application's record of a Config.

    `app_id` and `features` are 32-bit unsigned values, `first_count` and
    `second_count` signed 32-bit counts, and `first` and `second` the two
    string lists. A count left out (None) is the length of its list. A
    count below 1 stands for an empty list; a loaded list never holds more
    strings than its count, and may hold fewer.
    """

    app_id: int
    features: int = 0
    first_count: Optional[int] = None
    second_count: Optional[int] = None
    first: List[str] = field(default_factory=list)
    second: List[str] = field(default_factory=list)

    def __post_init__(self):
        if self.first_count is None:
            self.first_count = len(self.first)
        if self.second_count is None:
            self.second_count = len(self.second)


@dataclass
class Config:
    """One configuration: its `name` (a product version such as
    "5.2.1059.0") and its `records` in list order."""

    name: str
    records: List[Record] = field(default_factory=list)


class Latest(NamedTuple):
    """The answer of Device.latest().

    `found` tells whether the application was found; `version` is its
    newest version as text ("0.0.0" when it was not found), and `suite`
    the newest version of its suite, or None when the library left that
    text empty.
    """

    found: bool
    version: str
    suite: Optional[str]


def word(value, what):
    """`value` as a 32-bit unsigned int, or ValueError naming `what`."""
    number = operator.index(value)
    if not 0 <= number <= 0xFFFFFFFF:
        raise ValueError("%s must be from 0 to 0xFFFFFFFF, not %d" % (what, number))
    return number


def signed(value, what):
    """`value` as a 32-bit signed int, or ValueError naming `what`."""
    number = operator.index(value)
    if not -0x80000000 <= number <= 0x7FFFFFFF:
        raise ValueError("%s must be from -2147483648 to 2147483647, not %d" % (what, number))
    return number
