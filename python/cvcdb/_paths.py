"""Host paths as the library takes them, and why a file did not load."""

import os
import stat

from . import _library

# The largest file that a load reads.
LARGEST_IMAGE = 0xFFFFFFFF


def host_bytes(path):
    """The bytes of a host path (str, bytes or os.PathLike) as the system sees it."""
    name = os.fsencode(os.fspath(path))
    if b"\0" in name:
        raise ValueError("a path cannot hold a NUL byte")
    return name


def library_name(name):
    """The library's wide path for the host file `name` (bytes), terminated.

    Exactly those bytes, and never a device path: a relative name is given
    as ./name, so that one beginning with a backslash stays a host file. A
    byte outside a valid UTF-8 sequence becomes U+DC00 + byte, which the
    library turns back into that byte.
    """
    if not name.startswith(b"/"):
        name = b"./" + name
    return _library.wide_buffer(name.decode("utf-8", "surrogateescape"))


def shown(name):
    """A host path (bytes) for a message: bytes that are not UTF-8 as \\xNN."""
    return name.decode("utf-8", "backslashreplace")


def why_not_loaded(name):
    """Why the file `name` (bytes) would not load: what stands at the path,
    or else its content."""
    where = shown(name)
    try:
        info = os.stat(name)
    except FileNotFoundError:
        return "%s: no such file" % where
    except OSError as error:
        return "%s: cannot be read: %s" % (where, error.strerror)
    if stat.S_ISDIR(info.st_mode):
        return "%s: is a directory" % where
    if not stat.S_ISREG(info.st_mode):
        return "%s: not a regular file (a device, FIFO or socket)" % where
    if info.st_size > LARGEST_IMAGE:
        return "%s: larger than the %d bytes that a load accepts" % (where, LARGEST_IMAGE)
    try:
        os.close(os.open(name, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0)))
    except OSError as error:
        return "%s: cannot be read: %s" % (where, error.strerror)
    return "%s: malformed: not a database image that loads (`cvcdb inspect` tells why)" % where


def why_not_saved(name):
    """Why a save that gave no system reason left the file `name` (bytes,
    or None for a private file) alone: what stands at the path."""
    try:
        info = os.stat(name) if name is not None else None
    except OSError:
        info = None
    if info is not None:
        if stat.S_ISDIR(info.st_mode):
            return "it is a directory"
        if not stat.S_ISREG(info.st_mode):
            return "it is not a regular file (a device, FIFO or socket)"
        if info.st_nlink > 1:
            return ("it has %d hard links, whose other names would keep the old content"
                    % info.st_nlink)
    return "the library gave no reason"
