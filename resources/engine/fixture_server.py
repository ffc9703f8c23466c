"""The local service: loopback HTTP endpoints for the program's views.

Started with no arguments. Prints one handshake line {"port": N, "token": "..."}
on standard output and nothing after it; serves 127.0.0.1 until SIGTERM or
until the program that started it is gone. Besides the demonstration data it
serves the attachment store of the data folder ($XDG_DATA_HOME, else
~/.local/share, then "pl.telvik.mnemora.beta"), which it reads and changes
only under the importer's lock, never touching the archive.
"""

import os
import sys

# "-I" keeps this folder off the module path; the shared package lives beside us.
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from mnemora_service import demo_archive, demo_endpoints, history_endpoints, media_endpoints  # noqa: E402
from mnemora_service.local_service import LocalService, Router  # noqa: E402
from mnemora_service.process_lifetime import Lifetime, write_handshake  # noqa: E402


def build_router():
    router = Router()
    archive = demo_archive.DemoArchive()
    demo_endpoints.register(router, archive)
    history_endpoints.register(router, archive)
    media_endpoints.register(router)
    return router


def main():
    lifetime = Lifetime()
    lifetime.install()
    service = LocalService(build_router())
    service.serve_in_background()
    try:
        write_handshake(service.handshake_line())
    except OSError:
        service.shutdown()
        return 1
    lifetime.wait()
    service.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
