"""How the local service lives and ends.

The service holds a live access token, so it must never outlive the program
that started it: it asks the kernel for SIGTERM when its parent dies and, in
case that request is unavailable or raced with the parent's death, watches its
parent id as well. SIGTERM and SIGINT end it in an orderly way.

The ending signals are blocked and taken synchronously by the main thread
(sigtimedwait), never by a handler: a handler runs on the main thread at any
point, and one that touched a lock the main thread already held would hang the
service for good.
"""

import ctypes
import ctypes.util
import os
import signal

PR_SET_PDEATHSIG = 1
PARENT_POLL_SECONDS = 0.5
ENDING_SIGNALS = {signal.SIGTERM, signal.SIGINT}


def request_parent_death_signal():
    """Asks the kernel for SIGTERM when the parent dies; False when unavailable."""
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        return libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


class Lifetime:
    """Blocks the main thread until an ending signal arrives or the parent is gone."""

    def __init__(self):
        self._parent = os.getppid()

    def install(self):
        """Call before any thread starts: threads inherit the blocked signals."""
        signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS)
        request_parent_death_signal()

    def wait(self):
        # An orphan is adopted by init or a subreaper, so any change of the
        # parent id means the starting program is gone (also when it died
        # before the death signal was requested).
        while os.getppid() == self._parent:
            if signal.sigtimedwait(ENDING_SIGNALS, PARENT_POLL_SECONDS) is not None:
                return


def write_handshake(line):
    """Writes the handshake as one write, then detaches standard output.

    The reader takes the first chunk of the pipe as the whole handshake, so the
    line goes out in a single write (well below the pipe's atomic size). After
    it, standard output points at the null device: nothing the service or a
    library prints can reach the pipe again.
    """
    written = os.write(1, line)
    if written != len(line):
        raise OSError("handshake written only in part")
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.close(null)
