"""The library's host state (the device root and the error-box sink), used
from any thread.

Both are process-wide settings of the library, so every call whose outcome
depends on them runs inside host_call(): it holds the module's lock, points
the sink at this module, sets the device root when one is given, and
collects the error boxes that the call shows. Calls that show no box and
read no device path (FreeDatabase, RemoveApps, GetROMInfo) need no lock.
"""

import contextlib
import ctypes

from . import _library

_collecting = [None]


def _receive(caption, text, context):
    boxes = _collecting[0]
    if boxes is None:
        return
    try:
        address = ctypes.cast(text, ctypes.c_void_p).value
        boxes.append(_library.decode_units(_library.read_units(address)) if address else "")
    except Exception:  # a callback must not raise into the library
        boxes.append("error box")


_sink = _library.ErrorBoxSink(_receive)


@contextlib.contextmanager
def host_call(root=None):
    """Holds the lock for one call; yields the list that receives the texts
    of the error boxes it shows. `root` is the device root (bytes)."""
    with _library.lock:
        boxes = []
        _collecting[0] = boxes
        _library.lib.CvcdbSetErrorBoxSink(_sink, None)
        if root is not None:
            _library.lib.CvcdbSetDeviceRoot(root)
        try:
            yield boxes
        finally:
            _collecting[0] = None
