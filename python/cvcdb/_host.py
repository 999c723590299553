"""The library's host state: the error-box sink and the device root.

The sink is this module's for the whole process, set once; it runs in the
thread that made the call which showed the box, so each thread collects
its own boxes and calls on host files or bytes need no lock. Only the
device root is one setting for the whole process: a call that reads a
device path holds the device lock from setting the root to its end.
"""

import contextlib
import ctypes
import threading
from typing import Iterator, List, Optional

from . import _library

_local = threading.local()


def _receive(caption, text, context):
    boxes = getattr(_local, "boxes", None)
    if boxes is None:
        return
    try:
        address = ctypes.cast(text, ctypes.c_void_p).value
        units = ctypes.cast(address, _library.WideText)
        count = 0
        while address and units[count]:
            count += 1
        boxes.append(_library.decode_units(ctypes.string_at(address, 2 * count)))
    except Exception:  # a callback must not raise into the library
        boxes.append("error box")


_sink = _library.ErrorBoxSink(_receive)
_library.lib.CvcdbSetErrorBoxSink(_sink, None)


class boxes_of_call:
    """A context whose value is the list that receives the texts of the
    error boxes that the calls of this thread show meanwhile."""

    __slots__ = ("_outer", "_boxes")

    def __enter__(self) -> List[str]:
        self._outer = getattr(_local, "boxes", None)
        self._boxes: List[str] = []
        _local.boxes = self._boxes
        return self._boxes

    def __exit__(self, *exception: object) -> None:
        _local.boxes = self._outer


@contextlib.contextmanager
def device_call(root: Optional[bytes]) -> Iterator[List[str]]:
    """As boxes_of_call, holding the device lock with the device root
    `root` (bytes) set."""
    with _library.device.lock, boxes_of_call() as boxes:
        _library.lib.CvcdbSetDeviceRoot(root)
        yield boxes
