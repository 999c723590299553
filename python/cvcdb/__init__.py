"""cvcdb: the configuration database of the handheld application family,
from Python, over the shared libraries libcvcdb and libcvcdb_core.

    import cvcdb

    with cvcdb.load("zrapps1.cvc") as db:
        for config in db:
            print(config.name, [hex(r.app_id) for r in config.records])

load(), loads() and from_json() make a Database, a sequence of frozen
Config values; Device stands for a device's file system and answers the
queries that read its database. Error is the base of LoadError and
SaveError; a file that cannot be read raises a LoadError that is also the
OSError that Python raises for it (FileNotFoundError, PermissionError).

scan() asks a fleet of device databases its questions (does each load,
and if not, where it is damaged; its ROM info; the latest version of an
application; would an update change it) with one call into the core per
batch of files, so that threads run side by side.

The package may be used from several threads at once: calls on host files
and bytes run side by side (ctypes lets go of the GIL during each), and
only the calls of a Device, which set the library's one device root, take
turns. A Database itself is not locked: share one between threads only
with a lock of your own.
"""

from ._database import Database, from_json, inspect, load, loads
from ._device import Device
from ._fleet import Answer, scan
from ._errors import Error, LoadError, OutOfMemoryError, SaveError
from ._values import Config, Latest, Record

__version__ = "0.3.0"

__all__ = ["Answer", "Config", "Database", "Device", "Error", "Latest", "LoadError",
           "OutOfMemoryError", "Record", "SaveError", "from_json", "inspect", "load", "loads", "scan",
           "__version__"]
