"""Writing a tool's output so that a short write is never a silent loss.

With PYTHONUNBUFFERED=1 a write to sys.stdout that the system cuts short
drops the rest without an error.  write_all() writes through os.write
instead: it writes again after every partial write, waits for a
non-blocking descriptor to take more, and raises OSError for a write that
fails.
"""

import errno
import os
import select


def write_all(fd, data, wait_seconds=None):
    """Writes every byte of data to the descriptor fd, or raises OSError.  A
    non-blocking descriptor that is full is waited on, for at most
    wait_seconds each time where that is given (BlockingIOError after it)."""
    view = memoryview(data)
    while view:
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            if not select.select([], [fd], [], wait_seconds)[1]:
                raise
            continue
        if written == 0:
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        view = view[written:]
