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

    def test_folding_before_the_whole_table_is_built_mends_what_the_table_mends(self):
        every = "".join(chr(code) for code in range(0x80, 0x10000) if not 0xD800 <= code <= 0xDFFF)
        lowered = every.lower()
        table, _ = textmatch._fold_tables()
        present = set(lowered)
        self.assertEqual(textmatch._mending(lowered),
                         {code: folded for code, folded in table.items() if chr(code) in present})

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
        return json.dumps({"message": {"content": {"parts": [text]}}}, ensure_ascii=ensure_ascii)

    def passes(self, test, value):
        """Whether SQLite lets a record (or title) through the test's condition."""
        condition, params = test.sql("t.v")
        return self.db.execute("SELECT 1 FROM (SELECT ? AS v) t WHERE " + condition,
                               (value,) + params).fetchone() is not None

    def setUp(self):
        self.db = sqlite3.connect(":memory:")
        self.addCleanup(self.db.close)

    def test_the_cheap_test_never_rejects_a_match(self):
        rng = random.Random(7)
        for _ in range(4000):
            text = "".join(rng.choice(self.PIECES) for _ in range(rng.randint(0, 12)))
            start = rng.randint(0, len(text))
            query = text[start:start + rng.randint(1, 5)] or "a"
            if rng.random() < 0.3:
                query = "".join(rng.choice(self.PIECES) for _ in range(rng.randint(1, 3)))
            needle = textmatch.needle(query)
            if not textmatch.contains(text, needle):
                continue
            test = textmatch.RecordFilter(needle)
            self.assertTrue(self.passes(test, text), (text, query))
            for ensure_ascii in (False, True):
                self.assertTrue(self.passes(test, self.record(text, ensure_ascii)), (text, query, ensure_ascii))

    def test_the_cheap_test_spares_most_records(self):
        test = textmatch.RecordFilter(textmatch.needle("quokka"))
        self.assertFalse(self.passes(test, self.record("nothing to see here", False)))
        self.assertTrue(self.passes(test, self.record("a QUOKKA", False)))
        self.assertTrue(self.passes(test, self.record("qu\u212aka", False)), "Kelvin sign folds to k")
        self.assertTrue(self.passes(test, self.record("anything \u00e9", True)), "an escape is decoded")
        self.assertEqual(test.to_ascii, ("\u212a",), "only what folds into the query's letters")
        polish = textmatch.RecordFilter(textmatch.needle("ŻÓŁĆ"))
        self.assertFalse(self.passes(polish, self.record("zolc", False)))
        self.assertTrue(self.passes(polish, self.record("zaz\u0307o\u0301łc\u0301", False)))
        self.assertEqual(polish.to_ascii, ())

    def test_unpaired_surrogates_are_the_replacement_character(self):
        # As the program's normalisation has them.
        self.assertEqual(textmatch.without_surrogates("a\ud800b\U0001f600"), "a\ufffdb\U0001f600")


if __name__ == "__main__":
    unittest.main()
