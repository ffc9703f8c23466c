"""Builds the gallery benchmark's data folder through the store's own fixture code:
one conversation whose attachments are the given image files, in order.

    python3 -B -I gallery_store.py <data folder> <tests/engine folder> < spec.json
    spec: {"conversation": {"id": "...", "title": "..."}, "files": ["/path/a.jpg", ...]}
"""

import json
import os
import sys


def main():
    folder, fixtures = sys.argv[1], sys.argv[2]
    sys.path.insert(0, fixtures)
    import media_fixture  # noqa: E402

    spec = json.load(sys.stdin)
    conversation = spec["conversation"]
    os.makedirs(folder, mode=0o700, exist_ok=True)
    media_fixture.add_conversations(folder, [conversation])
    db = media_fixture._database(media_fixture.store.index_path(folder), media_fixture._schema("media_index.sql"))
    try:
        db.execute("BEGIN")
        for position, path in enumerate(spec["files"]):
            with open(path, "rb") as handle:
                data = handle.read()
            media_fixture.add_entry(db, folder, os.path.basename(path), data, [conversation["id"]],
                                    position=position * 10)
        db.execute("COMMIT")
    finally:
        db.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
