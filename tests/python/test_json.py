"""The JSON of `cvcdb export` and `cvcdb import`, both ways, against the tool."""

import json
import tempfile

import pytest
from conftest import (from_tool_json, imported, loaded_view, needs_tool, run_tool, tool_export,
                      tool_json, trees)
from hypothesis import given

import cvcdb

pytestmark = needs_tool


@given(trees)
def test_json_reads_as_the_tool_imports_it_and_is_written_as_it_exports(tree):
    with tempfile.TemporaryDirectory() as name:
        text = tool_json(tree)
        path = imported(name, tree)
        db = cvcdb.from_json(text)
        assert db.configs == loaded_view(path)
        exported = tool_export(path)
        assert db.to_json() == exported
        assert cvcdb.from_json(exported).to_json() == exported
        assert cvcdb.from_json(exported.encode()).configs == db.configs


def test_hand_written_json_takes_the_tools_defaults(folder):
    text = json.dumps({"configs": [
        {"name": "5.2.1059.0", "records": [
            {"appId": "0x10", "first": ["5.2 ROM", "Mail"]},
            {"appId": "4294967295", "features": 7, "second": [""], "firstCount": 0}]},
        {"name": "5.1"}]})
    (folder / "hand.json").write_text(text)
    run_tool("import", folder / "hand.json", "-o", folder / "hand.cvc")
    assert cvcdb.from_json(text).configs == loaded_view(folder / "hand.cvc")
    exported = tool_export(folder / "hand.cvc")
    assert cvcdb.from_json(text).to_json() == exported


@pytest.mark.parametrize("text", [
    '\ufeff{"configs": [{"name": "a"}]}',
    ' {"configs" : [ {"records": [{"appId": "007", "features": "0X1f"}], "name": "a"} ] }\n',
    '{"configs": [{"name": "a", "records": [{"appId": "0x0010", "firstCount": -2147483648}]}]}',
    '{"configs": [{"name": {"utf16": []}, "records": [{"appId": 4294967295, "first": [""]}]}]}',
])
def test_json_that_the_tool_takes_reads_alike(text, folder):
    (folder / "odd.json").write_bytes(text.encode())
    run_tool("import", folder / "odd.json", "-o", folder / "odd.cvc")
    assert cvcdb.from_json(text).configs == loaded_view(folder / "odd.cvc")
    assert cvcdb.from_json(text.encode()).configs == loaded_view(folder / "odd.cvc")


# JSON that both refuse; the package's message is the tool's own.
REFUSED = [
    ('[]', "(top): expected an object"),
    ('{"configs": [], "extra": 1}', '(top): unknown key "extra"'),
    ('{"config": []}', '(top): unknown key "config"'),
    ('{"configs": {}}', "configs: expected an array of configurations"),
    ('{"configs": [{"records": []}]}', 'configs[0]: missing "name"'),
    ('{"configs": [{"name": "a", "record": []}]}', 'configs[0]: unknown key "record"'),
    ('{"configs": [{"name": 5}]}',
     'configs[0].name: expected a string, or an object {"utf16": [code units]}'),
    ('{"configs": [{"name": "a", "records": {}}]}', "configs[0].records: expected an array"),
    ('{"configs": [{"name": "a", "records": [{}]}]}', 'configs[0].records[0]: missing "appId"'),
    ('{"configs": [{"name": "a", "records": [{"appId": -1}]}]}', "configs[0].records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": -0}]}]}', "configs[0].records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": 4294967296}]}]}', "records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": "0x"}]}]}', "records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": "0x1FFFFFFFF"}]}]}', "records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": " 1"}]}]}', "records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": 1.5}]}]}', "records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": true}]}]}', "records[0].appId: "),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "features": "x"}]}]}',
     "records[0].features: "),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "firstCount": 2147483648}]}]}',
     "configs[0].records[0].firstCount: expected an integer from -2147483648 to 2147483647"),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "secondCount": "1"}]}]}',
     "records[0].secondCount: expected an integer"),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "first": "x"}]}]}',
     "configs[0].records[0].first: expected an array of strings"),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "second": [1]}]}]}',
     "configs[0].records[0].second[0]: expected a string"),
    ('{"configs": [{"name": {"utf16": [65, 0]}}]}',
     "configs[0].name.utf16[1]: expected a code unit from 1 to 65535"),
    ('{"configs": [{"name": {"utf16": [65536]}}]}', "configs[0].name.utf16[0]: "),
    ('{"configs": [{"name": {"utf16": [true]}}]}', "configs[0].name.utf16[0]: "),
    ('{"configs": [{"name": {"utf16": [65], "x": 1}}]}', "configs[0].name: expected a string"),
    ('{"configs": [{"name": "a\\u0000b"}]}', "configs[0].name: a string cannot hold U+0000"),
    ('{"configs": [{"name": "\\ud800"}]}', ""),
    ('{"configs": [{"name": NaN}]}', ""),
    ('{"configs": [', ""),
]


REFUSED += [
    ('{"configs": [{"name": "a", "name": "b"}]}', 'the key "name" is given twice in one object'),
    ('{"configs": [], "x\\"\\u202e": 1}', '(top): unknown key "x\\"\\u202E"'),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "first": ' + "[" * 5000 + "]" * 5000
     + '}]}]}', "first[0]: expected a string"),
    ('{"configs": []} {}', ""),
    ('{"configs": [{"name": "a\x00"}]}', "a NUL byte"),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "firstCount": 0, "first": ["x", "y"]}]}]}',
     'configs[0].records[0]: "firstCount" is 0, fewer than the 2 strings of "first"'),
    ('{"configs": [{"name": "a", "records": [{"appId": 1, "secondCount": -1, "second": ["x"]}]}]}',
     'configs[0].records[0]: "secondCount" is -1, fewer than the 1 string of "second"'),
]


@pytest.mark.parametrize("text, message", REFUSED)
def test_json_that_the_tool_refuses_is_refused_in_its_words(text, message, folder):
    (folder / "bad.json").write_text(text)
    done = run_tool("import", folder / "bad.json", "-o", folder / "bad.cvc", check=False)
    told = done.stderr.decode()
    assert done.returncode == 2 and message in told
    with pytest.raises(ValueError) as raised:
        cvcdb.from_json(text)
    # The tool's line, without the name of the file that it read.
    assert told == "cvcdb: %s: %s\n" % (folder / "bad.json", raised.value)
    assert not (folder / "bad.cvc").exists()


def test_the_export_of_every_example_reads_back_as_the_tool_imports_it(folder):
    from conftest import SOURCE_DIR
    for example in sorted((SOURCE_DIR / "examples").glob("*.json")):
        text = example.read_text()
        run_tool("import", example, "-o", folder / "example.cvc")
        exported = tool_export(folder / "example.cvc")
        assert cvcdb.from_json(text).to_json() == exported
        assert from_tool_json(exported) == list(reversed(cvcdb.from_json(text).configs))
