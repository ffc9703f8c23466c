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


if __name__ == "__main__":
    unittest.main()
