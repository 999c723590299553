"""The database as the JSON of `cvcdb export`, and that JSON read back as
`cvcdb import` reads it.

The JSON lists the Configs in the order in which a file stores them, which
is the reverse of the order of a loaded tree; records and strings keep
theirs, counts as stored. A string is a JSON string, or {"utf16": [code
units]} when it holds a lone surrogate, which UTF-8 cannot carry.
"""

import json
import re

from . import _library
from ._values import Config, Record


def _text(text):
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        data = _library.encode_units(text)
        return {"utf16": [int.from_bytes(data[i:i + 2], "little")
                          for i in range(0, len(data), 2)]}


# What no output shows as it stands, beyond the C0 controls that JSON itself
# escapes: DEL and the C1 controls, the bidirectional marks, the line and
# paragraph separators, the bidirectional overrides and isolates, U+061C,
# and what shows as nothing or as a plain space (no-break space, soft
# hyphen, U+180E, zero width space, U+2060 to U+2064, the byte order mark):
# the tool's set.
_CONTROL = re.compile("[\x7f-\xa0\xad\u061c\u180e\u200b\u200e\u200f\u2028\u2029\u202a-\u202e"
                      "\u2060-\u2064\u2066-\u2069\ufeff]")


def _escape(match):
    return "\\u%04x" % ord(match.group())


def export(configs):
    """The JSON text of a tree's Configs (in tree order), as `cvcdb export`
    prints it, final newline included."""
    listed = []
    for config in reversed(configs):
        records = [{"appId": "0x%08X" % r.app_id, "features": "0x%08X" % r.features,
                    "firstCount": r.first_count, "secondCount": r.second_count,
                    "first": [_text(t) for t in r.first],
                    "second": [_text(t) for t in r.second]} for r in config.records]
        listed.append({"name": _text(config.name), "records": records})
    text = json.dumps({"configs": listed}, indent=2, ensure_ascii=False)
    return _CONTROL.sub(_escape, text) + "\n"


# --- Reading ------------------------------------------------------------------


class _Signed(int):
    """An integer written with a minus sign: never an unsigned value."""


def _integer(literal):
    return _Signed(literal) if literal.startswith("-") else int(literal)


def _refuse_constant(name):
    raise ValueError("%s is not JSON" % name)


def _object(pairs):
    document = {}
    for key, value in pairs:
        if key in document:
            raise ValueError('the key "%s" twice in one object' % _quoted(key))
        document[key] = value
    return document


def _fail(where, what):
    raise ValueError("%s: %s" % (where, what))


def _is_unsigned(value):
    return type(value) is int and value >= 0


def _is_integer(value):
    return type(value) in (int, _Signed)


def _quoted(text):
    """A key for a message: quotes and backslashes escaped, and whatever
    no output shows as it stands as \\uXXXX."""
    def escape(c):
        if c in '"\\':
            return "\\" + c
        if c < " " or _CONTROL.match(c) or "\ud800" <= c <= "\udfff":
            return "\\u%04X" % ord(c)
        return c

    return "".join(escape(c) for c in text)


def _check_keys(value, where, allowed):
    if not isinstance(value, dict):
        _fail(where, "expected an object")
    for key in value:
        if key not in allowed:
            _fail(where, 'unknown key "%s"' % _quoted(key))


def _identifier(text):
    hexadecimal = len(text) > 2 and text[0] == "0" and text[1] in "xX"
    digits = text[2:] if hexadecimal else text
    allowed = "0123456789abcdefABCDEF" if hexadecimal else "0123456789"
    if not digits or any(c not in allowed for c in digits):
        return None
    value = int(digits, 16 if hexadecimal else 10)
    return value if value <= 0xFFFFFFFF else None


def _word(value, where):
    if _is_unsigned(value) and value <= 0xFFFFFFFF:
        return value
    if isinstance(value, str) and _identifier(value) is not None:
        return _identifier(value)
    _fail(where, 'expected a 32-bit unsigned value (a number, or a string of decimal digits or '
                 '0x and hex digits such as "0x10")')


def _count(value, where):
    if _is_integer(value) and -0x80000000 <= value <= 0x7FFFFFFF:
        return int(value)
    _fail(where, "expected an integer from -2147483648 to 2147483647")


def _string(value, where):
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            _fail(where, 'a lone surrogate cannot stand in a JSON string; write '
                         '{"utf16": [code units]}')
        text = value
    elif isinstance(value, dict) and len(value) == 1 and isinstance(value.get("utf16"), list):
        units = value["utf16"]
        for i, unit in enumerate(units):
            if not _is_unsigned(unit) or unit == 0 or unit > 0xFFFF:
                _fail("%s.utf16[%d]" % (where, i), "expected a code unit from 1 to 65535")
        text = _library.decode_units(b"".join(u.to_bytes(2, "little") for u in units))
    else:
        _fail(where, 'expected a string, or an object {"utf16": [code units]}')
    if "\0" in text:
        _fail(where, "a string cannot hold U+0000")
    return text


def _list(record, key, where):
    if key not in record:
        return []
    place = "%s.%s" % (where, key)
    if not isinstance(record[key], list):
        _fail(place, "expected an array of strings")
    return [_string(t, "%s[%d]" % (place, i)) for i, t in enumerate(record[key])]


def _record(value, where):
    _check_keys(value, where,
                ("appId", "features", "firstCount", "secondCount", "first", "second"))
    if "appId" not in value:
        _fail(where, 'missing "appId"')
    app_id = _word(value["appId"], where + ".appId")
    features = _word(value["features"], where + ".features") if "features" in value else 0
    first = _list(value, "first", where)
    second = _list(value, "second", where)
    first_count = (_count(value["firstCount"], where + ".firstCount")
                   if "firstCount" in value else len(first))
    second_count = (_count(value["secondCount"], where + ".secondCount")
                    if "secondCount" in value else len(second))
    return Record(app_id, features, first_count, second_count, first, second)


def _config(value, where):
    _check_keys(value, where, ("name", "records"))
    if "name" not in value:
        _fail(where, 'missing "name"')
    name = _string(value["name"], where + ".name")
    records = value.get("records", [])
    if not isinstance(records, list):
        _fail(where + ".records", "expected an array")
    return Config(name, [_record(r, "%s.records[%d]" % (where, i)) for i, r in enumerate(records)])


def _stored(record):
    # What a file holds of a list: the strings that its count covers.
    def kept(count, texts):
        return texts[:max(0, min(count, len(texts)))]

    return Record(record.app_id, record.features, record.first_count, record.second_count,
                  kept(record.first_count, record.first), kept(record.second_count, record.second))


def parse(text):
    """The Configs, in tree order, of the database that loading the file
    `cvcdb import` makes of `text` gives. ValueError says where the JSON
    is wrong, in the tool's words."""
    if isinstance(text, (bytes, bytearray, memoryview)):
        text = bytes(text).decode("utf-8")
    if text.startswith("\ufeff"):  # a byte order mark, which the tool skips too
        text = text[1:]
    try:
        document = json.loads(text, parse_int=_integer, parse_constant=_refuse_constant,
                              object_pairs_hook=_object)
    except RecursionError:
        raise ValueError("nested too deeply for a database's JSON") from None
    _check_keys(document, "(top)", ("configs",))
    if not isinstance(document.get("configs"), list):
        _fail("configs", "expected an array of configurations")
    configs = [_config(c, "configs[%d]" % i) for i, c in enumerate(document["configs"])]
    return [Config(c.name, [_stored(r) for r in c.records]) for c in reversed(configs)]
