"""The stream reader parses each array element once, wherever the read chunks end."""

import io
import json
import os
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from import_fixtures import ENGINE_DIR, chatgpt_conversation  # noqa: E402

sys.path.insert(0, ENGINE_DIR)

from mnemora_import import jsonstream  # noqa: E402
from mnemora_import.failure import ImportFailure  # noqa: E402


class CountingDecoder:
    def __init__(self):
        self.calls = 0
        self.decoder = jsonstream._DECODER

    def raw_decode(self, text, index):
        self.calls += 1
        return self.decoder.raw_decode(text, index)


def elements(count):
    # Strings full of brackets, quotes and escapes, so only a string-aware count works.
    items = []
    for n in range(count):
        conversation = chatgpt_conversation(f"c{n}", title='t]}{["\\' * (n % 5), turns=1 + n % 4)
        conversation["note"] = "é\u2028\\\"]" * (n % 7)
        items.append(conversation)
    return items


class SingleParseTest(unittest.TestCase):
    def read(self, data, chunk):
        counter = CountingDecoder()
        with mock.patch.object(jsonstream, "_DECODER", counter):
            stream = jsonstream.JsonStream(io.BytesIO(data), chunk_bytes=chunk)
            values = list(stream.iter_array())
            stream.finish()
        return values, counter.calls

    def test_each_element_is_parsed_once_for_any_chunk_size(self):
        items = elements(120)
        data = json.dumps(items, ensure_ascii=False, indent=1).encode("utf-8")
        for chunk in (16, 333, 4096, 65536, len(data) + 1):
            with self.subTest(chunk=chunk):
                values, calls = self.read(data, chunk)
                self.assertEqual(values, items)
                self.assertEqual(calls, len(items))

    def test_damage_is_still_reported(self):
        cases = {
            b'[{"a": 1}, {"a": "cut': "incomplete_json_array",
            b'[{"a": "line\nbreak"}, {"b": 2}]': "invalid_json_record",
            b'[{"a": 1]': "invalid_json_record",
        }
        for data, code in cases.items():
            for chunk in (4, 4096):
                with self.subTest(data=data, chunk=chunk):
                    with self.assertRaises(ImportFailure) as raised:
                        self.read(data, chunk)
                    self.assertEqual(raised.exception.code, code)


class RecordingReader(io.BytesIO):
    """Records the size of every read, so two stream paths can be compared read by read."""

    def __init__(self, data):
        super().__init__(data)
        self.reads = []

    def read(self, size=-1):
        self.reads.append(size)
        return super().read(size)


def outcome(data, chunk, count_only):
    """(values, reads, error code, parses) of reading `data` as an array."""
    counter = CountingDecoder()
    patches = [mock.patch.object(jsonstream, "_DECODER", counter)]
    if count_only:
        patches += [mock.patch.object(jsonstream, "_CLOSED_VALUE", None),
                    mock.patch.object(jsonstream, "_CUT_VALUE", None)]
    binary = RecordingReader(data)
    values, code = [], None
    with patches[0]:
        for extra in patches[1:]:
            extra.start()
        try:
            stream = jsonstream.JsonStream(binary, chunk_bytes=chunk)
            for value in stream.iter_array():
                values.append(value)
            stream.finish()
        except ImportFailure as failure:
            code = failure.code
        finally:
            for extra in patches[1:]:
                extra.stop()
    return values, binary.reads, code, counter.calls


def nested(depth, leaf='"x"'):
    return "[" * depth + leaf + "]" * depth


class MatchedEndTest(unittest.TestCase):
    """The end of a value found by one pattern match agrees with the bracket count."""

    DOCUMENTS = {
        "plain": json.dumps(elements(12), ensure_ascii=False),
        "indented": json.dumps(elements(12), ensure_ascii=False, indent=2),
        "escapes at every spot": json.dumps([{"k\\": "\\" * n + '"' + "\\u00e9" * n} for n in range(30)]),
        "brackets in strings": json.dumps([{"a": "]}" * n, "b": ["{[" * n, {"c": "\"]"}]} for n in range(30)]),
        "deeper than the patterns": "[" + ",".join([nested(60), nested(17, "{}"), nested(47), nested(49)] * 5) + "]",
        "wide objects": json.dumps([{str(i): [i, None, True, 1.5] for i in range(n * 40)} for n in range(6)]),
        "empty values": "[{}, [], {\"a\": {}}, [[]], {}]",
        "non-ASCII": json.dumps([{"t": "zażółć gęślą jaźń \u2028 😀" * n} for n in range(20)], ensure_ascii=False),
        "a line break in a string": '[{"a": 1}, {"a": "line\nbreak"}, {"b": 2}]',
        "cut inside a string": '[{"a": 1}, {"a": "cut',
        "cut after a backslash": '[{"a": 1}, {"a": "cut\\',
        "cut between members": '[{"a": 1}, {"a": [1, {"b": 2}',
        "closed by the wrong bracket": '[{"a": 1], {"b": 2}]',
        "a bracket too many": '[{"a": 1}}, {"b": 2}]',
        "invalid inside a closed value": '[{"a": 1}, {"a": tru}, {"b": 2}]',
        "trailing comma": '[{"a": 1}, {"b": 2},]',
        "numbers at the top": "[1, 2.5, -3e2, 4]",
    }

    def test_same_values_reads_errors_and_parses_as_the_count(self):
        for name, text in self.DOCUMENTS.items():
            data = text.encode("utf-8")
            for chunk in (1, 7, 64, 1000, len(data) + 1):
                with self.subTest(name, chunk=chunk):
                    matched = outcome(data, chunk, count_only=False)
                    counted = outcome(data, chunk, count_only=True)
                    self.assertEqual(matched, counted)

    def test_elements_deeper_than_the_patterns_are_parsed_once(self):
        items = [json.loads(nested(depth)) for depth in (1, 15, 16, 17, 47, 48, 49, 80)] * 3
        data = json.dumps(items).encode("utf-8")
        for chunk in (16, 333, len(data) + 1):
            with self.subTest(chunk=chunk):
                values, _, code, calls = outcome(data, chunk, count_only=False)
                self.assertIsNone(code)
                self.assertEqual(values, items)
                self.assertEqual(calls, len(items))


if __name__ == "__main__":
    unittest.main()
