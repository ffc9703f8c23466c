"""How the local service lives and ends.

The service holds a live access token, so it must never outlive the program
that started it: it asks the kernel for SIGTERM when its parent dies and, in
case that request is unavailable or raced with the parent's death, watches its
parent id as well. SIGTERM and SIGINT end it in an orderly way.
"""

import ctypes
import ctypes.util
import os
import signal
import threading

PR_SET_PDEATHSIG = 1
PARENT_POLL_SECONDS = 0.5


def request_parent_death_signal():
    """Asks the kernel for SIGTERM when the parent dies; False when unavailable."""
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        return libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


class Lifetime:
    """Blocks the main thread until a signal arrives or the parent is gone."""

    def __init__(self):
        self._ended = threading.Event()
        self._parent = os.getppid()

    def install(self):
        signal.signal(signal.SIGTERM, self._on_signal)
        signal.signal(signal.SIGINT, self._on_signal)
        request_parent_death_signal()
        # The parent may have died before the request above took effect.
        if os.getppid() != self._parent:
            self._ended.set()
        threading.Thread(target=self._watch_parent, name="parent-watch", daemon=True).start()

    def _on_signal(self, signum, frame):
        self._ended.set()

    def _watch_parent(self):
        # An orphan is adopted by init or a subreaper, so any change of the
        # parent id means the starting program is gone.
        while not self._ended.wait(PARENT_POLL_SECONDS):
            if os.getppid() != self._parent:
                self._ended.set()

    def wait(self):
        # Waiting in slices keeps the main thread responsive to signals.
        while not self._ended.wait(0.5):
            pass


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
