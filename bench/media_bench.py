#!/usr/bin/env python3
"""Media pass benchmark: a ChatGPT export with attachment files, stored MB/s and peak memory.

    python3 bench/media_bench.py [--sizes 0.25,2] [--stored] [--keep DIR]

For each size (GB of attachment files) it writes a synthetic ChatGPT export
into a temporary folder: one ZIP with a few hundred conversations, each
naming two or three ".dat" payloads through image pointers, and the payloads
themselves (incompressible bytes behind PNG, JPEG or PDF signatures, 200 KB
to 12 MB, deflated as ChatGPT's ZIPs are, or stored with --stored). Then, in
the same run and from the same warm page cache:

- baseline: a plain chunked copy of the same ZIP members into files, in a
  child process (1 MiB reads, no hashing, no checks);
- import: the real importer as a child process into a fresh data folder.

Each line prints the stored MB, both throughputs and both children's peak
resident memory. Everything generated is deleted afterwards (unless --keep).
Check the free space first: each size needs about three times its GB on disk.
Not run by CI.

Figures on the shared 8-core development machine (December 2026; other builds
ran beside it, so rates vary by a third between runs):

    files_GB files stored_MB copy_MB_per_s import_MB_per_s ratio copy_peak_MB import_peak_MB
    2.0      701   2004      27            21              0.78  18           27    (deflated)
    0.5      169    510     122            73              0.60  16           24    (--stored)
    2.0      701   2004      82            72              0.88  16           25    (--stored)

The import hashes, checks and makes every file durable (fsync before the index
commits) where the plain copy only writes into the page cache; inflating
dominates both for deflated members. Peak memory does not grow with the
export: 1 MiB chunks, nothing held whole.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from import_bench import _MEASURE, measure  # noqa: E402

SIGNATURES = (b"\x89PNG\r\n\x1a\n", b"\xff\xd8\xff\xe0", b"%PDF-1.7\n")
MIN_FILE, MAX_FILE = 200_000, 12 * 1024 * 1024 - 1024
FILES_PER_CONVERSATION = 3

_PLAIN_COPY = ("import json, os, sys, zipfile\n"
               "archive = zipfile.ZipFile(sys.argv[1])\n"
               "total = 0\n"
               "for number, info in enumerate(archive.infolist()):\n"
               "    if not info.filename.startswith('file_'):\n"
               "        continue\n"
               "    with archive.open(info) as source, open(os.path.join(sys.argv[2], str(number)), 'wb') as target:\n"
               "        while True:\n"
               "            chunk = source.read(1 << 20)\n"
               "            if not chunk:\n"
               "                break\n"
               "            target.write(chunk)\n"
               "            total += len(chunk)\n"
               "print(json.dumps({'copied': total}))\n")


def conversation(number, file_ids):
    conv_id = f"media-bench-{number:06d}"
    parts = [{"content_type": "image_asset_pointer", "asset_pointer": f"sediment://{file_id}"}
             for file_id in file_ids]
    mapping = {
        "root": {"id": "root", "message": None, "parent": None, "children": ["u"]},
        "u": {"id": "u", "parent": "root", "children": ["a"], "message": {
            "id": "u", "author": {"role": "user"}, "create_time": 1.7e9 + number,
            "content": {"content_type": "multimodal_text", "parts": parts + ["what is in these files?"]}}},
        "a": {"id": "a", "parent": "u", "children": [], "message": {
            "id": "a", "author": {"role": "assistant"}, "create_time": 1.7e9 + number + 1,
            "content": {"content_type": "text", "parts": ["a description of the files"]}}},
    }
    return {"id": conv_id, "conversation_id": conv_id, "title": f"Files {number}", "create_time": 1.7e9 + number,
            "update_time": 1.7e9 + number + 1, "mapping": mapping, "current_node": "a"}


def generate(folder, gigabytes, stored):
    """The export's path and the bytes of its attachment files."""
    rng = random.Random(11)
    target = int(gigabytes * 1e9)
    sizes = []
    while sum(sizes) < target:
        sizes.append(min(MAX_FILE, max(MIN_FILE, int(rng.lognormvariate(14.6, 0.8)))))
    ids = [f"file_{number:032x}" for number in range(len(sizes))]
    path = os.path.join(folder, "chatgpt-media-export.zip")
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(path, "w", method, compresslevel=1) as archive:
        chats = [conversation(n, ids[i:i + FILES_PER_CONVERSATION])
                 for n, i in enumerate(range(0, len(ids), FILES_PER_CONVERSATION))]
        archive.writestr("conversations.json", json.dumps(chats))
        for number, (file_id, size) in enumerate(zip(ids, sizes)):
            head = SIGNATURES[number % len(SIGNATURES)]
            with archive.open(f"{file_id}-{number:04x}.dat", "w", force_zip64=True) as handle:
                handle.write(head)
                left = size - len(head)
                while left > 0:
                    piece = rng.randbytes(min(left, 1 << 20))
                    handle.write(piece)
                    left -= len(piece)
    return path, sum(sizes)


def plain_copy(export, folder):
    os.makedirs(folder)
    run = subprocess.run([sys.executable, "-c", _MEASURE, sys.executable, "-c", _PLAIN_COPY, export, folder],
                         capture_output=True, text=True)
    peak_kib, seconds = run.stderr.strip().splitlines()[-1].split()
    return json.loads(run.stdout)["copied"], int(peak_kib), float(seconds)


def warm(path):
    with open(path, "rb") as handle:
        while handle.read(1 << 24):
            pass


def bench_size(folder, size, stored):
    """One line of figures for an export with `size` GB of files, generated in `folder`."""
    export, file_bytes = generate(folder, size, stored)
    warm(export)
    copied, copy_peak, copy_seconds = plain_copy(export, os.path.join(folder, "plain-copy"))
    shutil.rmtree(os.path.join(folder, "plain-copy"))
    report, import_peak, import_seconds = measure(export, os.path.join(folder, "xdg"))
    if report.get("status") != "managed_import_completed" or copied != file_bytes:
        return f"{size} FAILED {report} {copied} {file_bytes}"
    stored_bytes = report["media_stored_bytes"]
    copy_rate, import_rate = copied / 1e6 / copy_seconds, stored_bytes / 1e6 / import_seconds
    return (f"{size} {report['media_files']} {stored_bytes / 1e6:.0f} {copy_rate:.0f} {import_rate:.0f} "
            f"{import_rate / copy_rate:.2f} {copy_peak / 1024:.0f} {import_peak / 1024:.0f} {report['media_status']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="0.25,2", help="GB of attachment files per export")
    parser.add_argument("--stored", action="store_true", help="store the members instead of deflating them")
    parser.add_argument("--keep", help="folder to keep the exports in")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="mn-media-bench-")
    print("files_GB files stored_MB copy_MB_per_s import_MB_per_s ratio copy_peak_MB import_peak_MB media_status")
    try:
        for size in (float(s) for s in args.sizes.split(",")):
            folder = os.path.join(work, f"size-{size}")
            os.makedirs(folder, exist_ok=True)
            print(bench_size(folder, size, args.stored), flush=True)
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
