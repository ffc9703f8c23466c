"""The tables of cases under tests/data that the program's tests run too: the
MCP server's matching rule, its reading of node records and its answer branch
agree with the program's."""

import json
import os
import sys
import unittest

from connections_fixtures import ENGINE_DIR

sys.path.insert(0, ENGINE_DIR)

from mnemora_connections import archive_reader, textmatch  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def cases(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as handle:
        table = json.load(handle)
    return table, table["cases"]


class SharedCases(unittest.TestCase):
    def test_the_matching_rule(self):
        _, rows = cases("text_matching_cases.json")
        self.assertTrue(rows)
        for case in rows:
            with self.subTest(case["why"]):
                needle = textmatch.needle(case["query"])
                self.assertEqual(textmatch.contains(case["text"], needle), case["matches"])
                found = textmatch.find(case["text"], needle)
                self.assertEqual(found is not None, case["matches"])

    def test_the_texts_of_a_node_record(self):
        table, rows = cases("node_text_cases.json")
        needle = textmatch.needle(table["query"])
        self.assertTrue(rows)
        for case in rows:
            with self.subTest(case["name"]):
                record = json.loads(case["record"])
                self.assertEqual(archive_reader.display_text(record), case["shown"])
                found = any(textmatch.contains(text, needle) for text in archive_reader.search_texts(record))
                self.assertEqual(found, case["found"])

    def test_the_default_answer_branch(self):
        _, rows = cases("answer_branch_cases.json")
        walked = 0
        for case in rows:
            if case["choices"]:
                continue  # the server chooses no variants
            with self.subTest(case["name"]):
                self.assertEqual(archive_reader.default_branch([tuple(node) for node in case["nodes"]]),
                                 case["visible"])
                walked += 1
        self.assertGreater(walked, 5)


if __name__ == "__main__":
    unittest.main()
