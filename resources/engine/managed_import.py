#!/usr/bin/env python3
"""Mnemora's importer and read-only inspector of AI-chat exports.

    managed_import.py --import-managed <path>... --i-consent-to-managed-import
                      [--restore-deleted-conversations]
    managed_import.py --inspect-managed <path>
    managed_import.py --clean-up-interrupted-import

Standard output carries exactly one JSON object: on success exit status 0 with
"status" "managed_import_completed" (import) or "validated_only" (inspection);
on failure a non-zero status and an "error_code". The export files are only
ever read; the inspection writes nothing at all, and an import without the
consent flag writes nothing either. The clean-up form removes only what an
interrupted import left in the data folder ("cleaned_up", with its counts),
and only when no import runs ("archive_busy" otherwise). Standard input is
never read.
"""

import os
import sys

# Isolated mode (-I) leaves the script's folder off the module path.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mnemora_import.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
