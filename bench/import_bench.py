#!/usr/bin/env python3
"""Importer benchmark: synthetic ChatGPT and Claude exports, throughput and peak memory.

    python3 bench/import_bench.py [--conversations 20000] [--messages 50] [--scales 0.25,1]
                                  [--keep DIR] [--provider chatgpt,claude]

For each scale and provider it writes a synthetic export (ChatGPT: sharded
`conversations-NNN.json` in one ZIP, branches in every conversation; Claude:
one `conversations.json` in `conversations-000.zip`, with edit branches),
imports it into a fresh data folder with the real script as a child process
and prints messages per second and the child's peak resident memory. At the
default full scale each export holds 20,000 conversations and 1,000,000
messages, about 1.2 GB (ChatGPT) and 1.5 GB (Claude) of JSON. Not run by CI.

Figures on the 8-core development machine (December 2026), default arguments:

    provider scale conversations messages json_MB seconds messages_per_s peak_MB
    chatgpt  0.25   5000           255000   302   10.6    24161         100
    chatgpt  1.0   20000          1020000  1211   35.1    29019         101
    claude   0.25   5000           255000   376    8.8    28889          99
    claude   1.0   20000          1020000  1504   43.5    23452         101

Peak memory stays flat with the export's size: most of it is SQLite's page
cache, which the importer caps at 64 MiB.

    python3 bench/import_bench.py --hostile [--repeats 32000] [--empties 67000000]

Hostile shapes instead, each beside a baseline of the same size: one
conversation of 32k nodes that all share one id (ChatGPT "id", Claude "uuid";
imported and inspected) beside the same with distinct ids, and one conversation
holding 67 million nested "{}" (a ZIP of about 190 KB) beside an ordinary
export whose ZIP is as large, by peak memory.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "resources", "engine", "managed_import.py")
WORDS = ("archive conversation message branch answer question model export import stream memory "
         "limit safety record shard python sqlite transaction folder variant prompt reply user "
         "assistant context reason summary table index query node parent child leaf root").split()
SHARD_CONVERSATIONS = 2000


def sentence(rng, length):
    return " ".join(rng.choice(WORDS) for _ in range(length))


def chatgpt_conversation(rng, number, messages, text_words):
    conv_id = f"bench-{number:08d}-0000-4000-8000-000000000000"
    mapping = {"root": {"id": "root", "message": None, "parent": None, "children": []}}
    parent = "root"
    base = 1.7e9 + number * 100
    last = None
    for index in range(messages):
        node_id = f"{conv_id}-{index}"
        role = "user" if index % 2 == 0 else "assistant"
        mapping[node_id] = {"id": node_id, "parent": parent, "children": [], "message": {
            "id": node_id, "author": {"role": role, "name": None, "metadata": {}},
            "create_time": base + index, "update_time": None,
            "content": {"content_type": "text", "parts": [sentence(rng, text_words)]},
            "status": "finished_successfully", "end_turn": role == "assistant", "weight": 1.0,
            "metadata": {"model_slug": "gpt-5", "request_id": f"req-{number}-{index}"}, "recipient": "all"}}
        mapping[parent]["children"].append(node_id)
        parent = last = node_id
    # One retried answer per conversation: a branch off the second message.
    if messages >= 4:
        retry = f"{conv_id}-retry"
        anchor = f"{conv_id}-0"
        mapping[retry] = {"id": retry, "parent": anchor, "children": [], "message": {
            "id": retry, "author": {"role": "assistant"}, "create_time": base + 0.5,
            "content": {"content_type": "text", "parts": [sentence(rng, text_words)]}, "metadata": {}}}
        mapping[anchor]["children"].append(retry)
    return {"id": conv_id, "conversation_id": conv_id, "title": sentence(rng, 5), "create_time": base,
            "update_time": base + messages, "mapping": mapping, "current_node": last,
            "default_model_slug": "gpt-5", "is_archived": False}


def claude_conversation(rng, number, messages, text_words):
    uuid = f"bench-{number:08d}-0000-4000-8000-000000000001"
    chat, parent = [], "00000000-0000-4000-8000-000000000000"
    for index in range(messages):
        message_id = f"{uuid}-{index}"
        text = sentence(rng, text_words)
        chat.append({"uuid": message_id, "sender": "human" if index % 2 == 0 else "assistant", "text": text,
                     "content": [{"type": "text", "text": text, "citations": []}],
                     "created_at": f"2026-03-01T10:{index // 60 % 60:02d}:{index % 60:02d}Z",
                     "updated_at": "2026-03-01T10:00:00Z", "attachments": [], "files": [],
                     "parent_message_uuid": parent})
        parent = message_id
    if messages >= 4:
        text = sentence(rng, text_words)
        chat.append({"uuid": f"{uuid}-edit", "sender": "human", "text": text,
                     "content": [{"type": "text", "text": text}], "created_at": "2026-03-01T09:59:00Z",
                     "parent_message_uuid": f"{uuid}-1"})
    return {"uuid": uuid, "name": sentence(rng, 4), "created_at": "2026-03-01T10:00:00Z",
            "updated_at": "2026-03-01T11:00:00Z", "chat_messages": chat}


def write_array(handle, items):
    handle.write(b"[")
    for index, item in enumerate(items):
        if index:
            handle.write(b",\n")
        handle.write(json.dumps(item, ensure_ascii=False).encode("utf-8"))
    handle.write(b"]")


def generate(provider, folder, conversations, messages, text_words):
    rng = random.Random(7)
    if provider == "chatgpt":
        path = os.path.join(folder, "chatgpt-export.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            for shard, start in enumerate(range(0, conversations, SHARD_CONVERSATIONS)):
                count = min(SHARD_CONVERSATIONS, conversations - start)
                with archive.open(f"conversations-{shard:03d}.json", "w", force_zip64=True) as handle:
                    write_array(handle, (chatgpt_conversation(rng, start + i, messages, text_words)
                                         for i in range(count)))
            archive.writestr("user.json", "{}")
    else:
        path = os.path.join(folder, "conversations-000.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            with archive.open("conversations.json", "w", force_zip64=True) as handle:
                write_array(handle, (claude_conversation(rng, i, messages, text_words) for i in range(conversations)))
    with zipfile.ZipFile(path) as archive:
        json_bytes = sum(info.file_size for info in archive.infolist())
    return path, json_bytes


_MEASURE = ("import resource, subprocess, sys, time\n"
            "start = time.monotonic()\n"
            "run = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)\n"
            "sys.stderr.write('%d %.3f\\n' % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss,"
            " time.monotonic() - start))\n"
            "sys.stdout.write(run.stdout.decode())\n")


def measure(export, data_home):
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    run = subprocess.run([sys.executable, "-c", _MEASURE, sys.executable, "-B", "-I", SCRIPT, "--import-managed",
                          export, "--i-consent-to-managed-import"], env=env, capture_output=True, text=True)
    peak_kib, seconds = run.stderr.strip().splitlines()[-1].split()
    return json.loads(run.stdout), int(peak_kib), float(seconds)


_BASELINE = r"""
import json, sqlite3, sys, time, zipfile
export, database, provider = sys.argv[1:4]
start = time.monotonic()
db = sqlite3.connect(database, isolation_level=None)
db.execute("CREATE TABLE nodes(conversation_id TEXT, id TEXT, parent TEXT, role TEXT, source_index INTEGER, raw_json TEXT)")
db.execute("BEGIN")
count = 0
with zipfile.ZipFile(export) as archive:
    for info in archive.infolist():
        if not info.filename.startswith("conversations"):
            continue
        with archive.open(info) as handle:
            for conversation in json.load(handle):
                if provider == "chatgpt":
                    rows = [(conversation["id"], key, node.get("parent"),
                             (node.get("message") or {}).get("author", {}).get("role"), index,
                             json.dumps(node, ensure_ascii=False))
                            for index, (key, node) in enumerate(conversation["mapping"].items())]
                else:
                    rows = [(conversation["uuid"], m["uuid"], m.get("parent_message_uuid"), m.get("sender"), index,
                             json.dumps(m, ensure_ascii=False)) for index, m in enumerate(conversation["chat_messages"])]
                db.executemany("INSERT INTO nodes VALUES (?,?,?,?,?,?)", rows)
                count += sum(1 for row in rows if row[3] is not None)
db.execute("COMMIT")
print(count, time.monotonic() - start)
"""


def inspect_measured(export, data_home):
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    run = subprocess.run([sys.executable, "-c", _MEASURE, sys.executable, "-B", "-I", SCRIPT, "--inspect-managed",
                          export], env=env, capture_output=True, text=True)
    peak_kib, seconds = run.stderr.strip().splitlines()[-1].split()
    return json.loads(run.stdout), int(peak_kib), float(seconds)


def one_conversation_zip(path, provider, count, repeated):
    """One conversation of `count` nodes, each with the same id or each its own."""
    if provider == "chatgpt":
        mapping = {}
        for index in range(count):
            node_id = "same-node" if repeated else f"node-{index}"
            mapping[f"key-{index}"] = {"id": node_id, "parent": None, "message": {
                "id": node_id, "author": {"role": "user"}, "create_time": 1.7e9 + index,
                "content": {"content_type": "text", "parts": [f"message {index}"]}}}
        conversation = {"id": "bench-ids", "title": "ids", "mapping": mapping}
    else:
        conversation = {"uuid": "bench-ids", "name": "ids", "chat_messages": [
            {"uuid": "same-message" if repeated else f"message-{index}", "sender": "human", "text": f"message {index}",
             "created_at": "2026-03-01T10:00:00Z"} for index in range(count)]}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("conversations.json", json.dumps([conversation]))
    return path


def nested_empties_zip(path, count):
    """One ChatGPT conversation whose one message carries `count` empty objects in its metadata."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        with archive.open("conversations.json", "w", force_zip64=True) as handle:
            handle.write(b'[{"id": "bench-nested", "title": "nested", "mapping": {"root": {"id": "root", '
                         b'"parent": null, "message": {"author": {"role": "user"}, "content": {"content_type": '
                         b'"text", "parts": ["hi"]}, "metadata": {"x": [{}')
            block, written = b",{}" * 100_000, 1
            while written + 100_000 <= count:
                handle.write(block)
                written += 100_000
            handle.write(b",{}" * (count - written))
            handle.write(b"]}}}}}]")
    return path


def ordinary_zip_of_size(folder, target_bytes):
    """An ordinary ChatGPT export whose ZIP is about `target_bytes`."""
    count = 1
    while True:
        path, _ = generate("chatgpt", folder, count, 50, 80)
        size = os.path.getsize(path)
        if size >= target_bytes:
            return path, count
        count = max(count + 1, int(count * target_bytes / size))


def hostile(work, repeats, empties):
    print("case seconds peak_MB result | baseline seconds peak_MB result")

    def result(report):
        return report.get("error_code") or report.get("status")

    def pair(name, export, base_name, base_export):
        """The import and the inspection of `export`, each beside the same of `base_export`."""
        for form, run in (("import", measure), ("inspect", inspect_measured)):
            figures = []
            for path in (export, base_export):
                data_home = os.path.join(work, "xdg")
                shutil.rmtree(data_home, ignore_errors=True)
                figures.append(run(path, data_home))
            (report, peak, seconds), (base_report, base_peak, base_seconds) = figures
            print(f"{form}_{name} {seconds:.1f} {peak / 1024:.0f} {result(report)} | {base_name} "
                  f"{base_seconds:.1f} {base_peak / 1024:.0f} {result(base_report)}", flush=True)

    for provider in ("chatgpt", "claude"):
        same = one_conversation_zip(os.path.join(work, f"{provider}-same.zip"), provider, repeats, True)
        distinct = one_conversation_zip(os.path.join(work, f"{provider}-distinct.zip"), provider, repeats, False)
        pair(f"{provider}_{repeats}_repeated_ids", same, f"{repeats}_distinct_ids", distinct)
    nested = nested_empties_zip(os.path.join(work, "nested.zip"), empties)
    ordinary_folder = os.path.join(work, "ordinary")
    os.makedirs(ordinary_folder, exist_ok=True)
    ordinary, conversations = ordinary_zip_of_size(ordinary_folder, os.path.getsize(nested))
    pair(f"{empties}_nested_empties_{os.path.getsize(nested) // 1024}KB_zip", nested,
         f"ordinary_{conversations}_conversations_{os.path.getsize(ordinary) // 1024}KB_zip", ordinary)


def baseline(export, folder, provider):
    """Plain Python: json.load of each member and one insert per node, one transaction."""
    database = os.path.join(folder, "baseline.sqlite")
    if os.path.exists(database):
        os.unlink(database)
    run = subprocess.run([sys.executable, "-c", _BASELINE, export, database, provider], capture_output=True, text=True)
    os.unlink(database)
    count, seconds = run.stdout.split()
    return int(count), float(seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conversations", type=int, default=20000)
    parser.add_argument("--messages", type=int, default=50, help="messages per conversation (plus one branch)")
    parser.add_argument("--words", type=int, default=80, help="words per message (about 7 bytes each)")
    parser.add_argument("--scales", default="0.25,1")
    parser.add_argument("--provider", default="chatgpt,claude")
    parser.add_argument("--keep", help="folder to keep the exports in")
    parser.add_argument("--hostile", action="store_true", help="repeated ids and nested empty values instead")
    parser.add_argument("--repeats", type=int, default=32000)
    parser.add_argument("--empties", type=int, default=67_000_000)
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="mn-import-bench-")
    os.makedirs(work, exist_ok=True)
    if args.hostile:
        try:
            hostile(work, args.repeats, args.empties)
        finally:
            if not args.keep:
                shutil.rmtree(work, ignore_errors=True)
        return
    print("provider scale conversations messages json_MB seconds messages_per_s peak_MB db_MB"
          " baseline_messages_per_s ratio tiny_import_after_s")
    try:
        for provider in args.provider.split(","):
            for scale in (float(s) for s in args.scales.split(",")):
                count = max(1, int(args.conversations * scale))
                folder = os.path.join(work, f"{provider}-{scale}")
                os.makedirs(folder, exist_ok=True)
                export, json_bytes = generate(provider, folder, count, args.messages, args.words)
                data_home = os.path.join(folder, "xdg")
                shutil.rmtree(data_home, ignore_errors=True)
                started = time.monotonic()
                report, peak_kib, seconds = measure(export, data_home)
                del started
                if report.get("status") != "managed_import_completed":
                    print(provider, scale, "FAILED", report)
                    continue
                messages = report["nodes_written"] - report["added"]  # minus one bare root per ChatGPT chat
                if provider == "claude":
                    messages = report["nodes_written"]
                db = os.path.getsize(os.path.join(data_home, "pl.telvik.mnemora.beta", "managed_messages.sqlite"))
                base_count, base_seconds = baseline(export, folder, provider)
                # A one-conversation import into the archive just written: its commit
                # must not grow with the archive.
                tiny_folder = os.path.join(folder, "tiny")
                os.makedirs(tiny_folder, exist_ok=True)
                tiny, _ = generate(provider, tiny_folder, 1, 3, 5)
                _, _, tiny_seconds = measure(tiny, data_home)
                print(f"{provider} {scale} {report['added']} {messages} {json_bytes / 1e6:.0f} {seconds:.1f} "
                      f"{messages / seconds:.0f} {peak_kib / 1024:.0f} {db / 1e6:.0f} "
                      f"{base_count / base_seconds:.0f} {(messages / seconds) / (base_count / base_seconds):.2f} "
                      f"{tiny_seconds:.2f}", flush=True)
                if not args.keep:
                    shutil.rmtree(folder, ignore_errors=True)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
