"""The server's matching rules: case folding, grapheme count and the cheap test
that spares decoding records, which may let too much through but never too
little."""

import json
import random
import sqlite3
import unittest

import sys

from connections_fixtures import ENGINE_DIR

sys.path.insert(0, ENGINE_DIR)

from mnemora_connections import textmatch  # noqa: E402


class Folding(unittest.TestCase):
    def test_fold_is_simple_case_folding_of_every_character(self):
        for code in range(0x10000):
            if 0xD800 <= code <= 0xDFFF:
                continue
            ch = chr(code)
            self.assertEqual(textmatch.fold(ch), textmatch._simple_fold(ch), hex(code))
            self.assertEqual(len(textmatch.fold("x" + ch)), 2, hex(code))

    def test_grapheme_counts(self):
        cases = [("abc", 3), ("a\r\nb", 3), ("e\u0301" * 60, 60), ("👨‍👩‍👧", 1), ("🇵🇱🇩🇪", 2),
                 ("🇵🇱🇩", 2), ("한국어", 3), ("\u1100\u1161\u11a8", 1), ("👍🏽", 1), ("zażółć", 6)]
        for text, count in cases:
            self.assertEqual(textmatch.grapheme_count(text), count, repr(text))


class RecordTest(unittest.TestCase):
    PIECES = ["a", "K", "k", "\u212a", "s", "\u017f", "S", "ż", "Ż", "z\u0307", "Z\u0307", "ó", "o\u0301",
              "ł", "ć", "\u00c5", "\u212b", "å", "ß", "ẞ", " ", "\n", '"', "\\", "/", "%", "_", "σ", "ς", "Σ",
              "İ", "i", "ﬁ", "e", "\u0301", "x"]

    def record(self, text, ensure_ascii):
        return json.dumps({"message": {"content": {"parts": [text]}}}, ensure_ascii=ensure_ascii).encode()

    def test_the_cheap_test_never_rejects_a_match(self):
        rng = random.Random(7)
        db = sqlite3.connect(":memory:")
        for _ in range(4000):
            text = "".join(rng.choice(self.PIECES) for _ in range(rng.randint(0, 12)))
            start = rng.randint(0, len(text))
            query = text[start:start + rng.randint(1, 5)] or "a"
            if rng.random() < 0.3:
                query = "".join(rng.choice(self.PIECES) for _ in range(rng.randint(1, 3)))
            needle = textmatch.needle(query)
            matches = textmatch.contains(text, needle)
            test = textmatch.RecordFilter(needle)
            for ensure_ascii in (False, True):
                if matches:
                    self.assertTrue(test.wanted(self.record(text, ensure_ascii)), (text, query))
            if matches:
                condition, params = test.sql("t.v")
                found = db.execute("SELECT 1 FROM (SELECT ? AS v) t WHERE " + condition,
                                   (text,) + params).fetchone()
                self.assertIsNotNone(found, (text, query))

    def test_the_cheap_test_spares_most_records(self):
        test = textmatch.RecordFilter(textmatch.needle("quokka"))
        self.assertFalse(test.wanted(self.record("nothing to see here", False)))
        self.assertTrue(test.wanted(self.record("a QUOKKA", False)))
        self.assertTrue(test.wanted(self.record("qu\u212aka", False)), "Kelvin sign folds to k")
        self.assertTrue(test.wanted(self.record("anything \u00e9", True)), "an escape is decoded")
        polish = textmatch.RecordFilter(textmatch.needle("ŻÓŁĆ"))
        self.assertFalse(polish.wanted(self.record("zolc", False)))
        self.assertTrue(polish.wanted(self.record("zaz\u0307o\u0301łc\u0301", False)))


if __name__ == "__main__":
    unittest.main()
