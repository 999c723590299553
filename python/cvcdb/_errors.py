"""The exceptions of the package."""


class Error(Exception):
    """Base of every error that cvcdb raises.

    Raised as itself when the library showed an error box ("Out of
    memory!!") during a call that has no more precise error; the message is
    the box's text.
    """


class LoadError(Error):
    """A database could not be loaded.

    The message says what could be told: no such file, the file cannot be
    read (with the system's reason), it is a directory or no regular file,
    the image is malformed, or the library's own message ("Out of
    memory!!"). `filename` is the host path, or None for image bytes.
    """

    def __init__(self, message, filename=None):
        super().__init__(message)
        self.filename = filename


class SaveError(Error, OSError):
    """SaveDatabase returned 0: nothing took the file's place.

    An OSError too: `errno` is what the failed save left in errno (None
    when the tree was empty, which is never written), `strerror` the
    message (the library's own, such as "Run out of disk space!!", when it
    showed one, otherwise the system's reason), and `filename` the host
    path (None for dumps()).
    """

    def __init__(self, errno, message, filename=None):
        OSError.__init__(self, errno, message, filename)

    def __str__(self):
        where = "" if self.filename is None else "%s: " % _shown(self.filename)
        return where + str(self.strerror)


def _shown(name):
    """A file name for a message: bytes that are not UTF-8 as \\xNN."""
    if isinstance(name, str):
        try:
            name = name.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError:  # a surrogate that stands for no byte
            return name.encode("utf-8", "backslashreplace").decode("utf-8")
    return name.decode("utf-8", "backslashreplace")
