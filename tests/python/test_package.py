"""The package as it is installed: its version, pip, and the library found
next to the install prefix."""

import os
import re
import shutil
import subprocess
import sys
import sysconfig

import pytest
from conftest import PACKAGE_DIR, SOURCE_DIR, run_python

import cvcdb

# Which libcvcdb the child mapped, and that it works.
WHICH = """import cvcdb
print(cvcdb.__file__)
print([l.split()[-1] for l in open("/proc/self/maps") if "libcvcdb.so" in l][0])
print([l.split()[-1] for l in open("/proc/self/maps") if "libcvcdb_core.so" in l][0])
print(cvcdb.Database.from_configs([cvcdb.Config("5.1")]).configs[0].name)
"""


def test_the_version_is_the_projects():
    project = (SOURCE_DIR / "CMakeLists.txt").read_text()
    assert cvcdb.__version__ == re.search(r"project\(cvcdb VERSION ([0-9.]+)", project).group(1)
    assert 'version = "%s"' % cvcdb.__version__ in (PACKAGE_DIR / "pyproject.toml").read_text()


def test_the_package_loads_the_soname_of_the_library_it_was_written_for():
    # While the version is 0.x, every minor version has a soname of its own.
    major, minor, _ = cvcdb.__version__.split(".")
    expected = "libcvcdb.so.%s" % (major + "." + minor if major == "0" else major)
    assert cvcdb._library.SONAME == expected
    dynamic = subprocess.run(["readelf", "-d", os.environ["CVCDB_LIBRARY"]],
                             capture_output=True, text=True, check=True).stdout
    assert "Library soname: [%s]" % expected in dynamic, dynamic


def test_every_public_name_is_documented():
    for name in cvcdb.__all__:
        value = getattr(cvcdb, name)
        if callable(value):
            assert value.__doc__, name
    for cls in (cvcdb.Database, cvcdb.Device):
        for name, member in vars(cls).items():
            if not name.startswith("_"):
                assert member.__doc__, "%s.%s" % (cls.__name__, name)


def installed(tmp_path, libdir):
    """A prefix laid out as an installation is, the library in `libdir`."""
    package = tmp_path / "prefix" / "lib" / "python3" / "dist-packages" / "cvcdb"
    shutil.copytree(PACKAGE_DIR / "cvcdb", package)
    (tmp_path / "prefix" / libdir).mkdir(parents=True, exist_ok=True)
    library = tmp_path / "prefix" / libdir / cvcdb._library.SONAME
    shutil.copy(os.environ["CVCDB_LIBRARY"], library)
    shutil.copy(os.environ["CVCDB_CORE_LIBRARY"], library.parent / cvcdb._library.CORE_SONAME)
    return package, library


@pytest.mark.parametrize("libdir", [
    os.path.join("lib", sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"), "lib"])
def test_the_library_next_to_the_install_prefix_comes_first(tmp_path, libdir):
    package, library = installed(tmp_path, libdir)
    env = {"PYTHONPATH": str(package.parent), "CVCDB_LIBRARY": "", "CVCDB_CORE_LIBRARY": ""}
    done = run_python(WHICH, env=env, cwd=tmp_path)
    assert done.stdout.splitlines() == [str(package / "__init__.py"), str(library),
                                        str(library.parent / cvcdb._library.CORE_SONAME), "5.1"], \
        done.stderr


def test_cvcdb_library_names_another(tmp_path):
    package, _ = installed(tmp_path, "lib")
    other = tmp_path / "other" / cvcdb._library.SONAME
    other.parent.mkdir()
    shutil.copy(os.environ["CVCDB_LIBRARY"], other)
    shutil.copy(os.environ["CVCDB_CORE_LIBRARY"], other.parent / cvcdb._library.CORE_SONAME)
    done = run_python(WHICH, env={"PYTHONPATH": str(package.parent), "CVCDB_CORE_LIBRARY": "",
                                  "CVCDB_LIBRARY": str(other)}, cwd=tmp_path)
    # The core beside the library that was named, not the installed one.
    core = str(other.parent / cvcdb._library.CORE_SONAME)
    assert done.stdout.splitlines()[1:3] == [str(other), core], done.stderr


def test_without_a_library_the_import_says_what_to_set(tmp_path):
    shutil.copytree(PACKAGE_DIR / "cvcdb", tmp_path / "site" / "cvcdb")
    done = run_python("import cvcdb", cwd=tmp_path, env={
        "PYTHONPATH": str(tmp_path / "site"), "CVCDB_LIBRARY": "",
        "LD_LIBRARY_PATH": ""})
    if done.returncode == 0:
        pytest.skip("a libcvcdb is installed on this system")
    assert "set CVCDB_LIBRARY" in done.stderr
    assert "the Debian package libcvcdb0.3" in done.stderr and "`make install`" in done.stderr


def test_a_cvcdb_library_that_is_another_library_is_named():
    # The C library's maths loads, but it is not libcvcdb.
    core = "libm.so.6"
    done = run_python("import cvcdb", env={"CVCDB_LIBRARY": core})
    assert done.returncode != 0
    assert "ImportError: cvcdb: libcvcdb loaded from %s is not libcvcdb: it has no function " \
           "OpenDatabase" % core in done.stderr, done.stderr
    assert "AttributeError" not in done.stderr


def test_the_package_carries_its_type_hints():
    assert (PACKAGE_DIR / "cvcdb" / "py.typed").exists()
    for function in (cvcdb.load, cvcdb.loads, cvcdb.from_json, cvcdb.Database.merge,
                     cvcdb.Database.latest, cvcdb.Device.convert):
        assert "return" in function.__annotations__, function


def test_a_cvcdb_library_that_does_not_load_is_named(tmp_path):
    (tmp_path / cvcdb._library.SONAME).write_bytes(b"not a library")
    done = run_python("import cvcdb", env={"CVCDB_LIBRARY": str(tmp_path / cvcdb._library.SONAME)})
    assert "CVCDB_LIBRARY names %s, which does not load" % (tmp_path / cvcdb._library.SONAME) \
        in done.stderr


def test_pip_installs_the_package(tmp_path):
    if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode:
        pytest.skip("no pip for %s" % sys.executable)
    source = tmp_path / "source"
    shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns("__pycache__"))
    done = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index",
         "--no-deps", "--target", str(tmp_path / "site"), str(source)],
        capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    done = run_python(WHICH + "print(cvcdb.__version__)\n",
                      env={"PYTHONPATH": str(tmp_path / "site")}, cwd=tmp_path)
    lines = done.stdout.splitlines()
    assert lines[0] == str(tmp_path / "site" / "cvcdb" / "__init__.py"), done.stderr
    assert lines[3:] == ["5.1", cvcdb.__version__]


def test_the_documented_example_prints_what_the_text_says(tmp_path):
    readme = (SOURCE_DIR / "docs" / "python.md").read_text()
    section = readme[readme.index("\n## An example\n"):]
    code = section[section.index("```python\n") + 10:]
    code = code[:code.index("```\n")]
    printed = section[section.index("```text\n") + 8:]
    printed = printed[:printed.index("```\n")]
    shutil.copytree(SOURCE_DIR / "examples", tmp_path / "examples")
    done = run_python(code, cwd=tmp_path)
    assert done.stdout == printed, done.stderr
