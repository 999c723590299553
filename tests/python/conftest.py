"""What the Python package's tests share: the tool of the build, trees made
with it, its JSON read back independently of the package, and child
Pythons for the tests that need a process of their own."""

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

import cvcdb

settings.register_profile(
    "cvcdb", deadline=None, database=None, max_examples=60,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
settings.load_profile("cvcdb")

TOOL = os.environ.get("CVCDB_TOOL")
TESTING_LIBRARY = os.environ.get("CVCDB_TESTING_LIBRARY")
SOURCE_DIR = Path(os.environ.get("CVCDB_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PACKAGE_DIR = SOURCE_DIR / "python"

needs_tool = pytest.mark.skipif(TOOL is None, reason="CVCDB_TOOL names no built cvcdb tool")


def run_tool(*args, cwd=None, check=True):
    """Runs the tool; its CompletedProcess (bytes). With `check`, a code
    above 1 fails the test."""
    done = subprocess.run([TOOL, *map(os.fsencode, args)], cwd=cwd, capture_output=True,
                          timeout=60)
    if check and done.returncode > 1:
        pytest.fail("cvcdb %s: %s" % (" ".join(map(str, args)), done.stderr.decode()))
    return done


# --- Trees ---------------------------------------------------------------------

# Code units that matter: digits and full stops of versions, quotes and
# backslashes, control characters (C0, DEL, C1, separators, bidirectional
# marks, overrides and isolates), non-ASCII, the edges of the surrogates
# (lone here, a pair when they meet), U+FFFF.
UNITS = [0x41, 0x61, 0x31, 0x35, 0x2E, 0x20, 0x22, 0x5C, 0x01, 0x1F, 0x7F, 0x85, 0xE9, 0x200E,
         0x2028, 0x202E, 0x2066, 0x20AC, 0xD800, 0xD83D, 0xDBFF, 0xDC00, 0xDE00, 0xDCFF, 0xDFFF,
         0xFFFE]


def units_text(units):
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le", "surrogatepass")


texts = st.lists(st.sampled_from(UNITS), max_size=6).map(units_text)
names = st.one_of(
    st.sampled_from(["5.2.1059.0", "5.2.1059.7", "5.10", "5", "-1.3", "50.1", "0.1", ".5",
                     " 5.x", "beta", "", "4294967295.1"]),
    texts)
app_ids = st.sampled_from([0x10, 0x20, 0x80000010, 0x80000060, 0x80000F9F, 0x60, 0xFFFFFFFF, 0])


@st.composite
def records(draw):
    first = draw(st.lists(texts, max_size=3))
    second = draw(st.lists(texts, max_size=2))

    def count(items):
        return draw(st.sampled_from([len(items), len(items), 0, -1, len(items) + 1,
                                     max(len(items) - 1, 0)]))

    return cvcdb.Record(draw(app_ids), draw(st.sampled_from([0, 1, 7, 0xFFFFFFFF])),
                        count(first), count(second), first, second)


# Configs in file order, at least one (an image holds one or more).
trees = st.lists(st.builds(cvcdb.Config, names, st.lists(records(), max_size=4)),
                 min_size=1, max_size=4)


def tool_json(configs):
    """JSON for `cvcdb import` of Configs in file order, every string as
    code units, so that nothing of the package's own JSON is used."""
    def text(t):
        data = t.encode("utf-16-le", "surrogatepass")
        return {"utf16": [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]}

    return json.dumps({"configs": [
        {"name": text(c.name), "records": [
            {"appId": r.app_id, "features": r.features, "firstCount": r.first_count,
             "secondCount": r.second_count, "first": [text(t) for t in r.first],
             "second": [text(t) for t in r.second]} for r in c.records]} for c in configs]})


def imported(folder, configs, name="db.cvc"):
    """The file that the tool imports `configs` (file order) into."""
    source = Path(folder) / (name + ".json")
    source.write_text(tool_json(configs))
    target = Path(folder) / name
    run_tool("import", source, "-o", target)
    return target


def tool_text(value):
    """A text of the tool's JSON: a string, {"utf16": [...]} or null."""
    if value is None or isinstance(value, str):
        return value
    return units_text(value["utf16"])


def from_tool_json(text):
    """The tool's JSON text read into Configs in its order."""
    string = tool_text
    return [cvcdb.Config(string(c["name"]), [
        cvcdb.Record(int(r["appId"], 16), int(r["features"], 16), r["firstCount"],
                     r["secondCount"], [string(t) for t in r["first"]],
                     [string(t) for t in r["second"]]) for r in c["records"]])
        for c in json.loads(text)["configs"]]


# The code points above U+007E that the tool's JSON writes as \\u escapes
# (a tool that writes them as they stand reads the same once they are).
ESCAPED = re.compile("[\x7f-\xa0\xad\u061c\u180e\u200b\u200e\u200f\u2028\u2029\u202a-\u202e"
                     "\u2060-\u2064\u2066-\u2069\ufeff]")


def tool_export(path):
    """What `cvcdb export` prints for the file, as text."""
    text = run_tool("export", path).stdout.decode()
    return ESCAPED.sub(lambda m: "\\u%04x" % ord(m.group()), text)


def loaded_view(path):
    """What the tool shows of the file, in the order a load gives."""
    return list(reversed(from_tool_json(run_tool("show", "--json", path).stdout)))


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory() as name:
        yield Path(name)


# --- Child processes -------------------------------------------------------------


def run_python(code, env=None, user=None, cwd=None):
    """Runs `code` in a child Python with this package; its
    CompletedProcess (text). `user` runs it as that unprivileged uid."""
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_DIR))
    environment.update(env or {})
    command = [sys.executable, "-B", "-c", code]
    if user is not None and os.geteuid() == 0:
        command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + command
    return subprocess.run(command, env=environment, capture_output=True, text=True, timeout=120,
                          cwd=cwd)
