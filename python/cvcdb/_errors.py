"""The exceptions of the package."""

import errno as _errno
import os
from typing import Any, Dict, Optional, Type


class Error(Exception):
    """Base of every error that cvcdb raises.

    Raised as itself when the library showed an error box during a call
    that has no more precise error; the message is the box's text.
    """


class LoadError(Error):
    """A database could not be loaded.

    The message is the tool's sentence for it: no such file, the file
    cannot be read (with the system's reason), it is a directory or no
    regular file, the image is malformed (where and why, as `cvcdb
    inspect` says it), or memory ran out. `filename` is the host path, or
    None for image bytes. `fault` is inspect's account of a malformed
    image, {"message": ..., "link": offset}, else None.

    A file that could not be read raises a LoadError that is an OSError
    too, with `errno`: FileNotFoundError for no such file,
    PermissionError for one the process may not read, IsADirectoryError,
    NotADirectoryError. Memory that ran out raises one that is a
    MemoryError too.
    """

    def __init__(self, message: str, filename: Optional[str] = None,
                 fault: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message)
        self.filename = filename
        self.fault = fault


class _SystemLoadError(LoadError, OSError):
    """A LoadError with the system's errno."""

    def __init__(self, message: str, filename: Optional[str], number: int) -> None:
        OSError.__init__(self, number, os.strerror(number), filename)
        self.fault = None
        self._message = message

    def __str__(self) -> str:
        return self._message


class _MissingFileError(_SystemLoadError, FileNotFoundError):
    pass


class _ForbiddenFileError(_SystemLoadError, PermissionError):
    pass


class _DirectoryError(_SystemLoadError, IsADirectoryError):
    pass


class _NotDirectoryError(_SystemLoadError, NotADirectoryError):
    pass


class _OutOfMemoryLoadError(LoadError, MemoryError):
    pass


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out during a merge (the tree may lack some of what it
    should have gained) or during Device.convert."""


_BY_ERRNO: Dict[int, Type[_SystemLoadError]] = {
    _errno.ENOENT: _MissingFileError,
    _errno.EACCES: _ForbiddenFileError,
    _errno.EPERM: _ForbiddenFileError,
    _errno.EISDIR: _DirectoryError,
    _errno.ENOTDIR: _NotDirectoryError,
}


def load_error(message: str, filename: Optional[str], number: int = 0,
               fault: Optional[Dict[str, Any]] = None) -> LoadError:
    """The LoadError for `message`: one that is an OSError too when the
    system gave a reason (errno `number`)."""
    if number == _errno.ENOMEM:
        return _OutOfMemoryLoadError(message, filename)
    if number:
        return _BY_ERRNO.get(number, _SystemLoadError)(message, filename, number)
    return LoadError(message, filename, fault)


class SaveError(Error, OSError):
    """A save wrote nothing, or did not finish.

    An OSError too: `errno` is what the failed save left in errno (None
    when the tree was empty, which is never written; 28, ENOSPC, when the
    disk was full), `strerror` the reason, and `filename` the host path
    (None for dumps()). The message is the tool's sentence: "NAME: could
    not be written: REASON", in which case the file holds what it held
    before, or "NAME: written, but not for sure: ..." when the new content
    replaced the file but putting its folder on disk failed, so that a
    crash could still bring back the old content.
    """

    def __init__(self, errno: Optional[int], reason: str, filename: Optional[str] = None,
                 message: Optional[str] = None) -> None:
        OSError.__init__(self, errno, reason, filename)
        self._message = message

    def __str__(self) -> str:
        if self._message is not None:
            return self._message
        return str(self.strerror)
