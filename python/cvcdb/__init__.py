"""cvcdb: the configuration database of the handheld application family,
from Python, over the shared library libcvcdb.

    import cvcdb

    with cvcdb.load("zrapps1.cvc") as db:
        for config in db.configs:
            print(config.name, [hex(r.app_id) for r in config.records])

load(), loads() and from_json() make a Database; Device stands for a
device's file system and answers the queries that read its database.
Error is the base of LoadError and SaveError.

The library's host state (device root and error-box sink) is process-wide;
every call that depends on it holds one lock of this module, so the
package may be used from several threads. A Database itself is not locked:
share one between threads only with a lock of your own.
"""

from ._database import Database, from_json, load, loads
from ._device import Device
from ._errors import Error, LoadError, SaveError
from ._values import Config, Latest, Record

__version__ = "0.3.0"

__all__ = ["Config", "Database", "Device", "Error", "Latest", "LoadError", "Record", "SaveError",
           "from_json", "load", "loads", "__version__"]
