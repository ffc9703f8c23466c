"""Work bounds of the importer: inputs that once made it run for hours must cost
work that grows with the bytes of the export, or fail early with a limit's code.
Every bound is checked by counting work (characters scanned, bytes read,
elements parsed), never with a clock."""

import io
import json
import os
import random
import subprocess
import sys
import tracemalloc
import unittest
import zipfile

from import_fixtures import ENGINE_DIR, SCRIPT, ImporterCase, chatgpt_conversation, claude_conversation, write_zip

sys.path.insert(0, ENGINE_DIR)
from mnemora_import import chatgpt, claude, gemini, limits  # noqa: E402
from mnemora_import.failure import ImportFailure  # noqa: E402
from mnemora_import.jsonstream import JsonStream  # noqa: E402
from mnemora_import.archive import Inspector  # noqa: E402
from mnemora_import.reader import ExportReader, close_all, plan_sources  # noqa: E402


class lowered:
    """Sets one of the importer's limits for the length of a with-block."""

    def __init__(self, name, value):
        self.name, self.value = name, value

    def __enter__(self):
        self.saved = getattr(limits, self.name)
        setattr(limits, self.name, self.value)

    def __exit__(self, *exc):
        setattr(limits, self.name, self.saved)


def inspect_in_process(paths):
    """The inspection's reading road in this process; returns (reader, error code or None)."""
    sources = plan_sources(paths)
    reader = ExportReader(Inspector())
    try:
        reader.read(sources)
        reader.finish()
    except ImportFailure as failure:
        return reader, failure.code
    finally:
        close_all(sources)
    return reader, None


class _Scans:
    characters = 0


class CountingText(str):
    """A text that counts the characters every scanning method walks over."""

    def _scan(self):
        _Scans.characters += len(self)

    def replace(self, *args):
        self._scan()
        return CountingText(str.replace(self, *args))

    def __contains__(self, item):
        self._scan()
        return str.__contains__(self, item)

    def find(self, *args):
        self._scan()
        return str.find(self, *args)

    def rfind(self, *args):
        self._scan()
        return str.rfind(self, *args)

    def count(self, *args):
        self._scan()
        return str.count(self, *args)

    def split(self, *args):
        self._scan()
        return [CountingText(piece) for piece in str.split(self, *args)]


class CitationTest(unittest.TestCase):
    def test_markers_are_resolved(self):
        cite = "\ue200cite\ue202turn0search{}\ue201"
        cases = [
            ("a" + cite.format(1) + "b", [{"matched_text": cite.format(1), "alt": "[1]"}], "a[1]b"),
            ("a" + cite.format(1) + "b", [{"matched_text": cite.format(1)}], "ab"),
            ("a" + cite.format(2) + "b", [{"matched_text": cite.format(1), "alt": "[1]"}], "ab"),
            ("x\u30103\u2020source\u3011y", [{"matched_text": "\u30103\u2020source\u3011", "alt": "(S)"}], "x(S)y"),
            ("x\u30103\u2020source\u3011y", [], "xy"),
            (cite.format(1) * 3, [{"matched_text": cite.format(1), "alt": "A"},
                                  {"matched_text": cite.format(1), "alt": "B"}], "AAA"),
            ("p" + cite.format(1) + cite.format(2) + "q",
             [{"matched_text": cite.format(1) + cite.format(2), "alt": "[1,2]"}], "p[1,2]q"),
            ("open \ue200 never closed " + cite.format(1), [{"matched_text": cite.format(1), "alt": "!"}],
             "open \ue200 never closed !"),
            ("tail \ue200 without a closer", [], "tail \ue200 without a closer"),
            ("plain text", [{"matched_text": "plain", "alt": "changed"}], "plain text"),
        ]
        for text, refs, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(chatgpt.resolve_citations(text, {"content_references": refs}), expected)

    def test_cost_is_linear_in_text_and_references(self):
        count = 2000
        cite = "\ue200cite\ue202turn0search{}\ue201"
        text = CountingText("".join(f"claim {i} " + cite.format(i) for i in range(count)))
        refs = [{"matched_text": cite.format(i), "alt": f"[{i}]"} for i in range(count)]
        _Scans.characters = 0
        resolved = chatgpt.resolve_citations(text, {"content_references": refs})
        self.assertTrue(resolved.startswith("claim 0 [0]claim 1 [1]"))
        self.assertTrue(resolved.endswith(f"claim {count - 1} [{count - 1}]"))
        # One scan per reference would be count × len(text).
        self.assertLessEqual(_Scans.characters, 4 * len(text))


class RecordLimitTest(unittest.TestCase):
    def read_all(self, text, max_chars, chunk):
        stream = JsonStream(io.BytesIO(text.encode("utf-8")), max_record_chars=max_chars, chunk_bytes=chunk)
        try:
            return list(stream.iter_array()), stream
        except ImportFailure as failure:
            return failure.code, stream

    def test_a_record_over_the_limit_fails_however_it_arrives(self):
        limit = 1000
        for chunk in (1, 7, 600, 1 << 16):
            for size in (limit + 1, limit + 100, 3 * limit):
                record = '{"t":"' + "x" * (size - 8) + '"}'
                self.assertEqual(len(record), size)
                with self.subTest(chunk=chunk, size=size):
                    outcome, _ = self.read_all(f"[{record}]", limit, chunk)
                    self.assertEqual(outcome, "conversation_too_large")
        record = '{"t":"' + "x" * (limit - 8) + '"}'
        for chunk in (1, 600, 1 << 16):
            with self.subTest(chunk=chunk, size=limit):
                outcome, _ = self.read_all(f"[{record}, {record}]", limit, chunk)
                self.assertEqual(outcome, [{"t": "x" * (limit - 8)}] * 2)

    def test_the_buffer_stops_at_the_limit(self):
        limit, chunk = 10_000, 512
        outcome, stream = self.read_all('[{"t":"' + "x" * (20 * limit) + '"}]', limit, chunk)
        self.assertEqual(outcome, "conversation_too_large")
        self.assertLessEqual(stream.bytes_read, limit + 1 + chunk)

    def test_the_limit_is_read_when_the_stream_is_made(self):
        saved = limits.MAX_RECORD_CHARS
        limits.MAX_RECORD_CHARS = 50
        try:
            outcome, _ = self.read_all('[{"t":"' + "x" * 100 + '"}]', None, None)
        finally:
            limits.MAX_RECORD_CHARS = saved
        self.assertEqual(outcome, "conversation_too_large")


def nested_empties(count):
    """One conversation-like record holding `count` empty objects; it counts as
    2 * count + 1 values (each "{}", each comma, and the two containers)."""
    return '[{"x":[' + ",".join(["{}"] * count) + ']}]'


class RecordValueLimitTest(ImporterCase):
    """A record is refused by the number of values it holds, counted in its text
    before it is decoded: a few hundred KB of ZIP can hold tens of millions of
    "{}", which decode to gigabytes."""

    def read_all(self, text, chunk):
        stream = JsonStream(io.BytesIO(text.encode("utf-8")), chunk_bytes=chunk)
        try:
            return list(stream.iter_array())
        except ImportFailure as failure:
            return failure.code

    def test_values_are_counted_outside_strings_wherever_the_chunks_end(self):
        limit = 1001
        loud_text = '\\"],[{,' * 400  # an escaped quote, then brackets and commas inside the string
        cases = [
            ("at the limit", nested_empties(500), True),
            ("one value more", nested_empties(501), False),
            ("brackets and commas in strings", '[{"t":"%s","u":"]}"}]' % loud_text, True),
            ("deeper than the patterns reach", "[" + "[" * 60 + ",".join(["0"] * 900) + "]" * 60 + "]", True),
            ("deep and large", "[" + "[" * 60 + ",".join(["0"] * 1000) + "]" * 60 + "]", False),
            ("many members under the limit", "[" + ",".join(['{"a":0}'] * 400) + "]", True),
            ("small records in a large buffer", "[" + ",".join(['{"a":[0,0,{}]}'] * 2000) + "]", True),
        ]
        with lowered("MAX_RECORD_VALUES", limit):
            for name, text, accepted in cases:
                for chunk in (7, 600, 1 << 16):
                    with self.subTest(name, chunk=chunk):
                        outcome = self.read_all(text, chunk)
                        if accepted:
                            self.assertEqual(outcome, json.loads(text))
                        else:
                            self.assertEqual(outcome, "conversation_too_large")

    def test_a_refused_record_is_never_decoded(self):
        count = 300_000
        export = write_zip(self.path("empties.zip"), {"conversations.json": nested_empties(count)})
        with lowered("MAX_RECORD_VALUES", 10_001):
            tracemalloc.start()
            try:
                reader, code = inspect_in_process([export])
                peak = tracemalloc.get_traced_memory()[1]
            finally:
                tracemalloc.stop()
        self.assertEqual(code, "conversation_too_large")
        # The text is 0.9 MB and is held a few times over while it is read;
        # decoded, each "{}" would take over 30 bytes more (over 10 MB).
        self.assertLess(peak, 20 * count)

    def test_the_importer_refuses_a_record_of_millions_of_values_in_little_memory(self):
        # 6 million "{}": 18 MB of text in a ZIP of a few KB, over 200 MB once decoded.
        count = 6_000_000
        path = self.path("nested.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            with archive.open("conversations.json", "w") as handle:
                handle.write(b'[{"x":[{}')
                block = b",{}" * 100_000
                for _ in range(count // 100_000):
                    handle.write(block)
                handle.write(b"]}]")
        measure = ("import json, resource, subprocess, sys\n"
                   "run = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)\n"
                   "peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss\n"
                   "print(json.dumps([run.returncode, json.loads(run.stdout), peak]))\n")
        run = subprocess.run([sys.executable, "-c", measure, sys.executable, "-B", "-I", SCRIPT, "--inspect-managed",
                              path], env=self.env(), capture_output=True, text=True, timeout=120)
        exit_code, report, peak_kib = json.loads(run.stdout)
        self.assertEqual((exit_code, report.get("error_code")), (1, "conversation_too_large"), report)
        self.assertLess(peak_kib, 120 * 1024)


class ElementLimitTest(ImporterCase):
    def test_empty_elements_end_early_with_a_limit_code(self):
        empties = "[" + ",".join(["{}"] * 20_000) + "]"
        export = write_zip(self.path("empties.zip"), {"conversations.json": empties})
        with lowered("MAX_EXPORT_ELEMENTS", 500):
            reader, code = inspect_in_process([export])
        self.assertEqual(code, "too_many_conversations")
        self.assertLessEqual(reader.elements, 501)
        self.assertLessEqual(reader.counts["skipped_entries"], 500)

    def test_every_kind_of_element_counts(self):
        chats = [chatgpt_conversation(f"c{i}") for i in range(3)]
        export = write_zip(self.path("mixed.zip"), {"conversations.json": [{}, chats[0], {"id": "folder"}],
                                                    "conversations-001.json": chats[1:]})
        for limit, expected in ((5, None), (4, "too_many_conversations")):
            with self.subTest(limit=limit), lowered("MAX_EXPORT_ELEMENTS", limit):
                reader, code = inspect_in_process([export])
                self.assertEqual(code, expected)
        self.assertEqual(inspect_in_process([export])[0].counts["conversations"], 3)


class CountingId(str):
    """An id that counts the candidate ids made from it (each one a look-up)."""

    made = 0

    def __format__(self, spec):
        CountingId.made += 1
        return str.__format__(self, spec)

    def __add__(self, other):
        CountingId.made += 1
        return str.__add__(self, other)


class RepeatedIdTest(unittest.TestCase):
    """Node ids repeated within one conversation get suffixes; the work stays linear."""

    def chatgpt_ids(self, ids):
        mapping = {f"k{index}": {"id": node_id, "parent": None,
                                 "message": {"author": {"role": "user"},
                                             "content": {"content_type": "text", "parts": ["hi"]}}}
                   for index, node_id in enumerate(ids)}
        conversation = chatgpt.parse({"id": "c", "mapping": mapping}, "test")
        return sorted(node.id for node in conversation.nodes)

    def claude_ids(self, ids):
        messages = [{"uuid": node_id, "sender": "human", "text": "hi"} for node_id in ids]
        return [node.id for node in claude.parse(claude_conversation("u", messages=messages), "test").nodes]

    def test_repeated_ids_keep_the_suffixes_they_always_had(self):
        cases = [
            (["a", "a", "a"], ["a", "a~2", "a~3"]),
            # An export id that looks like a suffix is taken first, and skipped.
            (["a", "a", "a~2", "a"], ["a", "a~2", "a~2~2", "a~3"]),
            (["a~2", "a", "a", "a"], ["a~2", "a", "a~3", "a~4"]),
            (["a~3", "a", "a", "a", "a"], ["a~3", "a", "a~2", "a~4", "a~5"]),
        ]
        for ids, expected in cases:
            with self.subTest(ids=ids):
                self.assertEqual(self.chatgpt_ids(ids), sorted(expected))
        self.assertEqual(self.claude_ids(["m", "m", "m~2", None, "message-3"]),
                         ["m", "m~2", "m~2~2", "message-3", "message-3~2"])

    def test_repeats_cost_work_linear_in_their_number(self):
        count = 3000
        for name, parse in (("chatgpt", self.chatgpt_ids), ("claude", self.claude_ids)):
            with self.subTest(provider=name):
                CountingId.made = 0
                ids = parse([CountingId("same")] * count)
                self.assertEqual(len(set(ids)), count)
                # Trying "~2", "~3", ... anew for every repeat makes count * count / 2 of them.
                self.assertLessEqual(CountingId.made, 2 * count)

    def test_identical_gemini_turns_become_distinct_prompts(self):
        collector = gemini.Collector("test")
        for _ in range(3):
            collector.add({"header": "Gemini Apps", "title": "Prompted same", "time": "2026-03-01T10:00:00Z",
                           "safeHtmlItem": [{"html": "<p>answer</p>"}]})
        (conversation,) = collector.conversations()
        ids = [node.id for node in conversation.nodes]
        self.assertEqual(len(set(ids)), 6)
        prompts = sorted(node_id for node_id in ids if node_id.startswith("p-"))
        self.assertEqual([prompt[len(prompts[0]):] for prompt in prompts], ["", "~2", "~3"])


class CountingFile:
    """A file object that counts the bytes read through it."""

    def __init__(self, inner):
        self._inner = inner
        self.bytes_read = 0

    def read(self, n=-1):
        data = self._inner.read(n)
        self.bytes_read += len(data)
        return data

    def seek(self, *args):
        return self._inner.seek(*args)

    def tell(self):
        return self._inner.tell()

    def seekable(self):
        return True


class NestedZipTest(ImporterCase):
    """An outer deflated ZIP holding an inner ZIP: a padding member, then the
    conversation parts stored in reverse order, so reading them in name order
    seeks backwards through the decompressing stream again and again."""

    PARTS = 40
    PADDING = 256 * 1024

    def build(self):
        inner = io.BytesIO()
        with zipfile.ZipFile(inner, "w", zipfile.ZIP_STORED) as archive:
            # Random bytes: the outer deflate cannot shrink them, so every pass
            # over the padding reads all of it from the file.
            archive.writestr("padding.bin", random.Random(7).randbytes(self.PADDING))
            for index in reversed(range(self.PARTS)):
                archive.writestr(f"conversations-{index:03}.json",
                                 json.dumps([chatgpt_conversation(f"c{index}")]))
        return write_zip(self.path("outer.zip"), {"Conversations__a.zip": inner.getvalue()},
                         compression=zipfile.ZIP_DEFLATED)

    def test_reading_cost_grows_with_the_export_not_with_parts_times_size(self):
        export = self.build()
        sources = plan_sources([export])
        counting = CountingFile(sources[0].archive.zip.fp)
        sources[0].archive.zip.fp = counting
        reader = ExportReader(Inspector())
        try:
            reader.read(sources)
            reader.finish()
        finally:
            close_all(sources)
        self.assertEqual(reader.counts["conversations"], self.PARTS)
        # A handful of passes over the inner ZIP; one per part would be about PARTS passes.
        self.assertLessEqual(counting.bytes_read, 8 * os.path.getsize(export))

    def test_parts_are_imported_whatever_their_stored_order(self):
        report = self.import_ok(self.build())
        self.assertEqual(report["added"], self.PARTS)
        self.assertEqual(sorted(row[0] for row in self.catalogue()),
                         sorted(f"c{index}" for index in range(self.PARTS)))


if __name__ == "__main__":
    unittest.main()
