"""Finding libcvcdb and libcvcdb_core and declaring their functions for ctypes.

libcvcdb is looked for, in this order: the file that the environment
variable CVCDB_LIBRARY names; next to the prefix that this package was
installed into ($PREFIX/lib/<multiarch> or $PREFIX/lib, the package itself
being in $PREFIX/lib/python3/dist-packages/cvcdb); and then wherever the
system's loader finds libcvcdb.so.0.3, the soname of the interface that this
package was written for.

libcvcdb_core (the tool's core: its JSON, its messages, the whole-tree
check) is the file that CVCDB_CORE_LIBRARY names, else the one beside the
libcvcdb that was loaded, else the one the system's loader finds. It calls
the libcvcdb loaded here, which is loaded for the whole process first.
"""

import ctypes
import glob
import os
import sysconfig
import threading
from typing import List, Optional

#: The sonames of the shared libraries: while the version is 0.x, one for
#: each minor version, whose interface may differ from the next one's.
SONAME = "libcvcdb.so.0.3"
CORE_SONAME = "libcvcdb_core.so.0.3"

# CVCDB_VERSION_TEXT_UNITS and CVCDB_PATH_UNITS of the C headers.
VERSION_TEXT_UNITS = 48
PATH_UNITS = 260

WideChar = ctypes.c_uint16
WideText = ctypes.POINTER(WideChar)
ErrorBoxSink = ctypes.CFUNCTYPE(None, WideText, WideText, ctypes.c_void_p)


class _DeviceLock:
    """The lock around the calls that read the library's one device root;
    a fresh one in a child that fork() made, where no other thread runs to
    release the parent's."""

    def __init__(self) -> None:
        self.lock = threading.Lock()

    def renew(self) -> None:
        self.lock = threading.Lock()


device = _DeviceLock()
os.register_at_fork(after_in_child=device.renew)

_HOW_TO_INSTALL = ("install the Debian package libcvcdb0.3, or run `make install` in cvcdb's "
                   "source tree, or set CVCDB_LIBRARY to the library's path")


def _installed_folders() -> List[str]:
    package = os.path.dirname(os.path.abspath(__file__))
    parts = package.split(os.sep)
    # .../lib/python3/dist-packages/cvcdb
    if len(parts) < 5 or parts[-4] != "lib":
        return []
    prefix = os.sep.join(parts[:-4]) or os.sep
    folders = []
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        folders.append(os.path.join(prefix, "lib", multiarch))
    folders.append(os.path.join(prefix, "lib"))
    # A Python that does not know its multiarch triplet: any lib/*-linux-*.
    folders += sorted(glob.glob(os.path.join(glob.escape(prefix), "lib", "*-linux-*")))
    return folders


def _load(name: str) -> ctypes.CDLL:
    # Global, so that libcvcdb_core calls this very libcvcdb.
    return ctypes.CDLL(name, mode=ctypes.RTLD_GLOBAL, use_errno=True)


def _open():
    """libcvcdb, and the file it was loaded from (None: the loader's choice)."""
    if os.name != "posix":
        # The Windows DLL has no host emulation, and its heap is the
        # process heap, not the C heap that trees are built on here.
        raise ImportError("cvcdb: the Python package needs the POSIX build of libcvcdb")
    named = os.environ.get("CVCDB_LIBRARY")
    if named:
        try:
            return _load(named), named
        except OSError as error:
            raise ImportError("cvcdb: CVCDB_LIBRARY names %s, which does not load: %s"
                              % (named, error)) from error
    for folder in _installed_folders():
        candidate = os.path.join(folder, SONAME)
        if os.path.exists(candidate):
            try:
                return _load(candidate), candidate
            except OSError:
                pass
    # By its soname alone: a libcvcdb of another minor version is another
    # interface.
    try:
        return _load(SONAME), None
    except OSError:
        pass
    raise ImportError("cvcdb: the shared library %s was found neither next to this package, "
                      "nor by the system's loader; %s" % (SONAME, _HOW_TO_INSTALL))


def _open_core(beside: Optional[str]) -> ctypes.CDLL:
    named = os.environ.get("CVCDB_CORE_LIBRARY")
    if named:
        try:
            return ctypes.CDLL(named, use_errno=True)
        except OSError as error:
            raise ImportError("cvcdb: CVCDB_CORE_LIBRARY names %s, which does not load: %s"
                              % (named, error)) from error
    candidates = []
    if beside is not None:
        folder = os.path.dirname(os.path.realpath(beside))
        candidates.append(os.path.join(folder, CORE_SONAME))
    candidates += [os.path.join(folder, CORE_SONAME) for folder in _installed_folders()]
    for candidate in candidates:
        if os.path.exists(candidate):
            try:
                return ctypes.CDLL(candidate, use_errno=True)
            except OSError:
                pass
    try:
        return ctypes.CDLL(CORE_SONAME, use_errno=True)
    except OSError:
        pass
    raise ImportError("cvcdb: the shared library %s, which comes with libcvcdb, was found "
                      "neither beside libcvcdb nor by the system's loader; install the Debian "
                      "package libcvcdb0.3, or run `make install` in cvcdb's source tree, or set "
                      "CVCDB_CORE_LIBRARY to its path" % CORE_SONAME)


def _declare(lib, table, which):
    for name, (result, arguments) in table.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise ImportError("cvcdb: %s loaded from %s is not %s: it has no function %s"
                              % (which, lib._name, which, name)) from None
        function.restype = result
        function.argtypes = arguments
    return lib


_void_p = ctypes.c_void_p
_head_p = ctypes.POINTER(ctypes.c_void_p)
_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_size = ctypes.c_size_t
_LIBRARY = {
    # Paths are passed as bytes of UTF-16LE with a terminator (wide_path).
    "OpenDatabase": (_void_p, [ctypes.c_char_p]),
    "SaveDatabase": (_i32, [ctypes.c_char_p, _void_p]),
    "FreeDatabase": (_i32, [_void_p]),
    "RemoveApps": (None, [_head_p, _u32, _i32]),
    "ConvertConfiguration": (_i32, [_u32, _u32]),
    "GetLatestVersionStr": (_i32, [_u32, WideText, WideText]),
    "GetLatestVersionStrEx": (_i32, [_u32, _i32, WideText, WideText]),
    "CvcdbSetDeviceRoot": (None, [ctypes.c_char_p]),
    "CvcdbSetErrorBoxSink": (None, [ErrorBoxSink, _void_p]),
    "CvcdbDefaultDatabasePath": (None, [WideText]),
    "CvcdbTakeAllocationFailures": (ctypes.c_int64, []),
    "CvcdbLoadImage": (_void_p, [ctypes.c_char_p, _size]),
    "CvcdbImageOf": (_void_p, [_void_p, ctypes.POINTER(_size)]),
    "CvcdbFreeImage": (None, [_void_p]),
    "CvcdbLatestVersionIn": (_i32, [_void_p, _u32, ctypes.POINTER(_i32), WideText, WideText]),
}
_CORE = {
    "CvcdbCoreFree": (None, [_void_p]),
    "CvcdbCoreShowName": (_void_p, [ctypes.c_char_p]),
    "CvcdbCoreImportJson": (_i32, [ctypes.c_char_p, _size, _head_p, ctypes.POINTER(_void_p)]),
    "CvcdbCoreExportJson": (_void_p, [_void_p, ctypes.POINTER(_size)]),
    "CvcdbCoreBeginWholeTree": (None, []),
    "CvcdbCoreTreeIsWhole": (_i32, []),
    "CvcdbCoreMerge": (_i32, [_head_p, _void_p, ctypes.POINTER(_i32), ctypes.POINTER(_i32)]),
    "CvcdbCoreFreeTree": (None, [_head_p]),
    "CvcdbCoreWhyNotLoaded": (_void_p, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_i32)]),
    "CvcdbCoreWhyImageNotLoaded": (_void_p, [ctypes.c_char_p, _size, ctypes.c_char_p]),
    "CvcdbCoreWhyNotSaved": (_void_p, [ctypes.c_char_p, ctypes.c_char_p, _i32, _i32,
                                       ctypes.POINTER(_size)]),
    "CvcdbCoreInspectJson": (_void_p, [ctypes.c_char_p, _size, ctypes.c_char_p, _i32,
                                       ctypes.POINTER(_size)]),
    "CvcdbCoreRomInfo": (_i32, [_void_p, _u32, ctypes.POINTER(_void_p), ctypes.POINTER(_void_p)]),
    "CvcdbCoreTreeBlock": (_void_p, [_void_p, ctypes.POINTER(_size)]),
    "CvcdbCoreBuildTree": (_void_p, [ctypes.c_char_p, _size]),
    "CvcdbCoreFleetPass": (_void_p, [ctypes.c_char_p, _size, _u32, ctypes.POINTER(_i32), _void_p,
                                     ctypes.POINTER(_size)]),
}

lib, _lib_file = _open()
_declare(lib, _LIBRARY, "libcvcdb")
core = _declare(_open_core(_lib_file), _CORE, "libcvcdb_core")


class _Held:
    """The same functions through ctypes.PyDLL, which keeps the GIL during
    the call: for the calls that take microseconds, where letting the GIL
    go and taking it back costs more than the call and, with many threads,
    makes each wait for the others' switch interval. Loads, saves and edits
    go through the CDLL and let other threads run meanwhile."""

    def __init__(self, library, table, names):
        held = ctypes.PyDLL(library._name, handle=library._handle)
        for name in names:
            function = getattr(held, name)
            function.restype, function.argtypes = table[name]
            setattr(self, name, function)


held = _Held(lib, _LIBRARY, ["FreeDatabase", "CvcdbFreeImage", "CvcdbTakeAllocationFailures"])
held_core = _Held(core, _CORE, ["CvcdbCoreFree", "CvcdbCoreShowName",
                                "CvcdbCoreBeginWholeTree", "CvcdbCoreTreeIsWhole",
                                "CvcdbCoreFreeTree"])

string_at = ctypes.string_at


def taken_text(address: Optional[int], size: Optional[int] = None) -> Optional[str]:
    """The UTF-8 text of a block that the core returned, which is released."""
    if not address:
        return None
    try:
        data = string_at(address) if size is None else string_at(address, size)
    finally:
        held_core.CvcdbCoreFree(address)
    return data.decode("utf-8", "surrogateescape")


def taken_units(address: Optional[int]) -> Optional[str]:
    """The str of a terminated UTF-16 block that the core returned, released."""
    if not address:
        return None
    try:
        units = ctypes.cast(address, WideText)
        count = 0
        while units[count]:
            count += 1
        return decode_units(string_at(address, 2 * count))
    finally:
        held_core.CvcdbCoreFree(address)


def shown(name: bytes) -> str:
    """A host name (bytes) for a message, as the tool shows it."""
    return taken_text(held_core.CvcdbCoreShowName(name)) or name.decode("utf-8", "backslashreplace")


def decode_units(data: bytes) -> str:
    """A str from UTF-16LE bytes; a lone surrogate stays one."""
    return data.decode("utf-16-le", "surrogatepass")


def encode_units(text: str) -> bytes:
    """UTF-16LE bytes of a str, lone surrogates included, without terminator."""
    return text.encode("utf-16-le", "surrogatepass")


def buffer_text(buffer) -> str:
    """The str in a buffer of code units, up to its terminator."""
    data = bytes(buffer)
    at = 0
    while True:
        at = data.find(b"\0\0", at)
        if at < 0 or at % 2 == 0:
            break
        at += 1
    return decode_units(data[:at] if at >= 0 else data)


def host_bytes(path) -> bytes:
    """The bytes of a host path (str, bytes or os.PathLike) as the system sees it."""
    name = os.fsencode(os.fspath(path))
    if b"\0" in name:
        raise ValueError("a path cannot hold a NUL byte")
    return name


def library_name(name: bytes) -> bytes:
    """The library's wide path for the host file `name` (bytes): UTF-16LE
    with its terminator, for OpenDatabase and SaveDatabase.

    Exactly those bytes, and never a device path: a relative name is given
    as ./name, so that one beginning with a backslash stays a host file. A
    byte outside a valid UTF-8 sequence becomes U+DC00 + byte, which the
    library turns back into that byte.
    """
    if not name.startswith(b"/"):
        name = b"./" + name
    return name.decode("utf-8", "surrogateescape").encode("utf-16-le", "surrogatepass") + b"\0\0"
