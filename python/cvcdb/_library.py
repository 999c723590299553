"""Finding libcvcdb and declaring its functions for ctypes.

The shared library is looked for, in this order: the file that the
environment variable CVCDB_LIBRARY names; next to the prefix that this
package was installed into ($PREFIX/lib/<multiarch> or $PREFIX/lib, the
package itself being in $PREFIX/lib/python3/dist-packages/cvcdb); and then
wherever the system's loader finds libcvcdb.so.0.3, the soname of the
interface that this package was written for.
"""

import codecs
import ctypes
import glob
import os
import sysconfig
import threading

#: The soname of the shared library: while the version is 0.x, one for each
#: minor version, whose interface may differ from the next one's.
SONAME = "libcvcdb.so.0.3"

# CVCDB_VERSION_TEXT_UNITS and CVCDB_PATH_UNITS of the C headers.
VERSION_TEXT_UNITS = 48
PATH_UNITS = 260

WideChar = ctypes.c_uint16
WideText = ctypes.POINTER(WideChar)
ErrorBoxSink = ctypes.CFUNCTYPE(None, WideText, WideText, ctypes.c_void_p, use_errno=True)

# Held around every call whose outcome depends on the library's host state:
# the device root, and the error-box sink through which the messages of a
# call are collected.
lock = threading.Lock()


def _installed_candidates():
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
    return [os.path.join(folder, SONAME) for folder in folders]


def _open():
    if os.name != "posix":
        # The Windows DLL has no host emulation, and its heap is the
        # process heap, not the C heap that trees are built on here.
        raise ImportError("cvcdb: the Python package needs the POSIX build of libcvcdb")
    named = os.environ.get("CVCDB_LIBRARY")
    if named:
        try:
            return ctypes.CDLL(named, use_errno=True)
        except OSError as error:
            raise ImportError("cvcdb: CVCDB_LIBRARY names %s, which does not load: %s"
                              % (named, error)) from error
    for candidate in _installed_candidates():
        if os.path.exists(candidate):
            try:
                return ctypes.CDLL(candidate, use_errno=True)
            except OSError:
                pass
    # By its soname alone: a libcvcdb of another minor version is another
    # interface.
    try:
        return ctypes.CDLL(SONAME, use_errno=True)
    except OSError:
        pass
    raise ImportError(
        "cvcdb: the shared library %s was found neither next to this package, nor by the "
        "system's loader; set CVCDB_LIBRARY to its path" % SONAME)


def _declare(lib):
    void_p = ctypes.c_void_p
    i32 = ctypes.c_int32
    u32 = ctypes.c_uint32
    table = {
        "OpenDatabase": (void_p, [WideText]),
        "SaveDatabase": (i32, [WideText, void_p]),
        "FreeDatabase": (i32, [void_p]),
        "MergeDatabase": (i32, [ctypes.POINTER(void_p), void_p]),
        "RemoveApps": (None, [ctypes.POINTER(void_p), u32, i32]),
        "ConvertConfiguration": (i32, [u32, u32]),
        "GetLatestVersionStr": (i32, [u32, WideText, WideText]),
        "GetLatestVersionStrEx": (i32, [u32, i32, WideText, WideText]),
        "GetROMInfo": (i32, [void_p, u32, WideText, WideText]),
        "CvcdbSetDeviceRoot": (None, [ctypes.c_char_p]),
        "CvcdbSetErrorBoxSink": (None, [ErrorBoxSink, void_p]),
        "CvcdbDefaultDatabasePath": (None, [WideText]),
    }
    for name, (result, arguments) in table.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def _open_libc():
    # The library's heap on POSIX is the C heap: trees built here must come
    # from the very malloc that FreeDatabase's free() belongs to.
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.restype = None
    libc.free.argtypes = [ctypes.c_void_p]
    return libc


lib = _declare(_open())
libc = _open_libc()


# The function behind ctypes.string_at, without its Python frame.
_string_at = getattr(ctypes, "_string_at", ctypes.string_at)
_utf16_decode = codecs.utf_16_le_decode
string_at = _string_at
_UNITS = ctypes.POINTER(ctypes.c_uint16)


def _open_usable_size():
    # How many bytes a block of the C heap holds: a string of the tree is
    # read whole in one call, and never past its own block.
    for name in ("malloc_usable_size", "malloc_size"):
        function = getattr(libc, name, None)
        if function is not None:
            function.restype = ctypes.c_size_t
            function.argtypes = [ctypes.c_void_p]
            return function
    return None


_usable_size = _open_usable_size()


def _terminator(data):
    """Where the first zero code unit of UTF-16LE `data` starts, or -1."""
    at = data.find(b"\0\0")
    while at >= 0 and at & 1:  # the zero high byte of a unit, then a zero low byte
        at = data.find(b"\0\0", at + 1)
    return at


def read_units(address):
    """The bytes of the UTF-16 string at `address`, terminator excluded.

    Reads a code unit at a time, so nothing past the terminator is touched:
    for strings that need not lie in a heap block of their own.
    """
    units = ctypes.cast(address, _UNITS)
    count = 0
    while units[count]:
        count += 1
    return _string_at(address, 2 * count)


def heap_units(address):
    """As read_units, for a string that is a block of the library's heap."""
    if _usable_size is None:
        return read_units(address)
    size = _usable_size(address)
    chunk = _string_at(address, size - size % 2)
    at = _terminator(chunk)
    return chunk[:at] if at >= 0 else read_units(address)


def decode_units(data):
    """A str from UTF-16LE bytes; a lone surrogate stays one."""
    return _utf16_decode(data, "surrogatepass", True)[0]


def text_at(address):
    """The str at `address`, a terminated string in a block of the heap."""
    if _usable_size is None:
        return _utf16_decode(read_units(address), "surrogatepass", True)[0]
    size = _usable_size(address)
    # What follows the terminator in the block decodes too, and never joins
    # the text: a zero unit is no half of a surrogate pair.
    text = _utf16_decode(_string_at(address, size - size % 2), "surrogatepass", False)[0]
    end = text.find("\0")
    if end >= 0:
        return text[:end]
    return _utf16_decode(read_units(address), "surrogatepass", True)[0]


def encode_units(text):
    """UTF-16LE bytes of a str, lone surrogates included, without terminator."""
    return text.encode("utf-16-le", "surrogatepass")


def wide_buffer(text):
    """A terminated buffer of code units holding `text`, for a call."""
    data = encode_units(text) + b"\0\0"
    buffer = (WideChar * (len(data) // 2))()
    ctypes.memmove(buffer, data, len(data))
    return buffer


def buffer_text(buffer):
    """The str in a buffer of code units, up to its terminator."""
    data = ctypes.string_at(buffer, ctypes.sizeof(buffer))
    at = 0
    while True:
        at = data.find(b"\0\0", at)
        if at < 0 or at % 2 == 0:
            break
        at += 1
    return decode_units(data[:at] if at >= 0 else data)
