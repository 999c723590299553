"""The fleet example (examples/fleet_dask.py) over a small generated fleet,
with Dask's thread and process schedulers, against what the package gives
file by file in one process."""

import importlib.util
import json
import subprocess
import sys

import pytest
from conftest import PACKAGE_DIR, SOURCE_DIR

import cvcdb

needs_dask = pytest.mark.skipif(importlib.util.find_spec("dask") is None,
                                reason="no Dask for this Python (python3-dask)")


def fleet(folder):
    """Twelve device databases, two of them damaged and one not a file."""
    for n in range(12):
        configs = [cvcdb.Config("5.2.%d.0" % (1059 + n % 3), [
            cvcdb.Record(0x10, 0, None, None, ["5.2.%d ROM" % (n % 3)]),
            cvcdb.Record(0x80000F9F)])]
        if n % 4 == 0:
            configs.append(cvcdb.Config("6.%d" % n, [cvcdb.Record(0x20)]))
        cvcdb.Database.from_configs(configs).save(folder / ("%02d.cvc" % n))
    image = (folder / "03.cvc").read_bytes()
    (folder / "03.cvc").write_bytes(image[:-9])  # a string cut short
    (folder / "07.cvc").write_bytes(b"\1" * 40)
    (folder / "dir.cvc").mkdir()


def expected(folder):
    answers = []
    for path in sorted(str(p) for p in folder.glob("*.cvc")):
        try:
            with cvcdb.load(path) as db:
                rom = db.rom_info(0x10)
                answers.append({"file": path, "configs": len(db), "rom": rom and rom[0],
                                "latest": db.latest(0x10).version})
        except cvcdb.LoadError as error:
            answers.append({"file": path, "error": str(error), "fault": error.fault})
    return answers


@needs_dask
@pytest.mark.parametrize("scheduler", ["--threads", "--processes"])
def test_the_fleet_example_answers_file_by_file_as_the_package_does(scheduler, folder):
    fleet(folder)
    done = subprocess.run([sys.executable, "-B", str(SOURCE_DIR / "examples" / "fleet_dask.py"),
                           str(folder), "0x10", scheduler], capture_output=True, text=True,
                          timeout=120, env={"PYTHONPATH": str(PACKAGE_DIR), **_library_env()})
    assert done.returncode == 0, done.stderr
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    answers = expected(folder)
    assert lines[:-1] == answers
    assert sum("error" in a for a in answers) == 3
    roms = {}
    for answer in answers:
        if "rom" in answer:
            roms[answer["rom"]] = roms.get(answer["rom"], 0) + 1
    assert lines[-1] == {"summary": {"files": 13, "damaged": 3, "roms": roms}}


def _library_env():
    import os
    return {name: os.environ[name] for name in ("CVCDB_LIBRARY", "CVCDB_CORE_LIBRARY", "PATH")
            if name in os.environ}
